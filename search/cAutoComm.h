#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/FrameCodec.h"
#include "platform/Event.h"
#include "platform/EventPump.h"

namespace zarvel {

class cComm;
class Timer;

// Looks for the module: tries COM1 to COM16 and, on each, the rates of a fixed list, sending a
// probe and waiting for any answer. It borrows the owner's port object and timer and is driven
// only by the timer's ticks and the port object's OnComm.
class cAutoComm {
public:
    explicit cAutoComm(EventPump pumpEvents);
    ~cAutoComm();
    cAutoComm(const cAutoComm&) = delete;
    cAutoComm& operator=(const cAutoComm&) = delete;

    void InitComm(cComm& oFrmComm, Timer& oFrmTimer, const Bytes& arrSendBuff);
    void StartAutoDetect();

    // The codec's operations, offered on the search object too.
    bool CheckCRC(const Bytes& Data, int Nums) const;
    void GetCRC(const Bytes& Data, int Nums, std::uint8_t& crcL, std::uint8_t& crcH) const;
    std::string GetHEXString(const Bytes& bData) const;
    Bytes GetByteArrForHexString(std::string_view inHexString, std::string_view Delimiter) const;

    std::int32_t ComPort() const;
    std::int32_t Baudrate() const;

    // Events, raised synchronously to the owner.
    Event<Bytes&, bool&> RecvData;
    Event<std::int32_t, std::int32_t> StartDetect;
    Event<std::int32_t, std::int32_t, bool> EndDetect;
    Event<> AllOK;

    // Search states.
    static constexpr std::int32_t kInitialised = 0;
    static constexpr std::int32_t kNextStepDue = 1;
    static constexpr std::int32_t kWaitingForAnswer = 2;
    static constexpr std::int32_t kAnswerSeen = 3;
    std::int32_t searchState() const { return SearchState; }

private:
    // Implementation members are defined by the search engine's source; see cAutoComm.cpp.
    EventPump pumpEvents_;
    cComm* oComm = nullptr;
    Timer* oTimer = nullptr;
    Subscription commSubscription_;
    Subscription timerSubscription_;
    std::int32_t SearchState = kInitialised;
    std::vector<std::int32_t> BaudList;
    std::int32_t ComPort_ = 0;
    std::int32_t BaudIndex = -1;
    Bytes ProbeFrame;
    Bytes ReplyFrame;
    bool ContinueSearch = false;
};

}  // namespace zarvel
