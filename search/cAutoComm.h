#pragma once

#include <cstdint>
#include <memory>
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
//
// A port on a serial device server is connected once for its turn, off the owner's thread (the
// port object's openInBackground), and kept open from rate to rate, each rate set on the open
// connection; a raw TCP port, whose server sets its line, is probed once, at the factory rate.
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
    // A server's port is being connected, or its rate set, off the owner's thread; the step goes
    // on when that is done, and ticks meanwhile do nothing.
    static constexpr std::int32_t kWaitingForPort = 4;
    std::int32_t searchState() const { return SearchState; }

private:
    void onTimerTick();
    void oComm_OnComm();
    void oComm_OnSend(Bytes& SendBytes);

    // The tick's work by state. `alive` is a copy of alive_ taken by the tick: once it reads
    // false the owner has released this object and no member may be touched.
    void runNextStep(const std::shared_ptr<bool>& alive);
    void timeOutStep();
    void takeAnswer(const std::shared_ptr<bool>& alive);
    void waitForAnswer(std::int32_t rate);
    void probeServerPort(std::int32_t rate);
    void serverPortReady(std::int32_t rate, std::int32_t result,
                         const std::shared_ptr<bool>& alive);
    // True when the port of the current step has no rate left to try.
    bool turnOver() const;
    std::int32_t lastRateIndex() const { return static_cast<std::int32_t>(BaudList.size()) - 1; }

    void restartTimer(int ms);
    int stepReplyTimeoutMs(std::int32_t rate) const;
    void pumpEvents();

    EventPump pumpEvents_;
    cComm* oComm = nullptr;
    Timer* oTimer = nullptr;
    Subscription commSubscription_;
    Subscription sendSubscription_;
    Subscription timerSubscription_;
    std::int32_t SearchState = kInitialised;
    std::vector<std::int32_t> BaudList;
    std::int32_t ComPort_ = 0;
    std::int32_t BaudIndex = -1;
    Bytes ProbeFrame;
    Bytes ReplyFrame;
    bool ContinueSearch = false;
    // The server's port connected for the current turn (0: none): its connection is kept for the
    // turn's next rates, and once it is lost the turn is over.
    std::int32_t connectedPort_ = 0;
    std::int32_t factoryRateIndex_ = 0;
    // Set to false on destruction: a tick that raised an event or let events run checks it, so
    // an owner may release this object from any of its handlers, AllOK above all.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zarvel
