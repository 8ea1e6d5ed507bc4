#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "codec/FrameCodec.h"
#include "platform/Event.h"

namespace zarvel {

class SerialLibrary;
class TickSource;
class Timer;

// The one object that touches a COM port: lists, opens and closes ports, writes frames, and
// polls on a lent timer, cutting the received bytes into frames by line silence.
//
// The owner lends a timer with InitObject and must keep it alive for as long as this object.
class cComm {
public:
    // Open flag, port number and line settings, as handed to the serial library.
    struct LineSettingsRecord {
        bool PortOpen = false;
        std::int32_t Port = 1;
        std::int16_t BaudCode = 12;  // 9600 baud
        std::int16_t ParityCode = 0;
        std::int16_t DataBitsCode = 3;  // 8 data bits
        std::int16_t StopBitsCode = 0;
        std::int16_t HwFlow = 0;
        std::int16_t SwFlow = 0;
        std::int16_t DtrOn = 1;
        std::int16_t RtsOn = 1;
    };

    enum OpenResult : std::int32_t {
        kOpened = 0,
        kOpenFailed = 1,
        kAlreadyOpen = 2,
        kBaudNotSupported = 3
    };

    static constexpr std::int32_t kPollIntervalMs = 50;
    static constexpr std::int32_t kFrameGapMs = 100;
    // How long the port's owners let the line settle after OnComm before taking the frame, so
    // that bursts announced one after another are taken as one.
    static constexpr std::int32_t kSettleIntervalMs = 300;
    static constexpr std::size_t kReadBufferSize = 1024;
    static constexpr std::size_t kRecvBufferSize = 20480;

    cComm(SerialLibrary& library, const TickSource& ticks);
    ~cComm();
    cComm(const cComm&) = delete;
    cComm& operator=(const cComm&) = delete;

    void InitObject(Timer& oFrmTimer);
    std::int32_t GetComPortList(std::vector<std::int32_t>& outComPortList);
    std::int32_t OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                          std::int32_t Parity);
    void CloseComm();
    // True when the library wrote every byte; OnSend is raised either way.
    bool SendData(Bytes& arrData);
    Bytes GetData();

    std::int32_t DataLen() const { return DataLen_; }
    bool PortOpen() const { return LineSettings.PortOpen; }
    const LineSettingsRecord& lineSettings() const { return LineSettings; }

    // A frame is complete: bytes arrived and the line then stayed quiet for more than 100 ms.
    Event<> OnComm;
    // Raised at the end of every SendData with the caller's own array.
    Event<Bytes&> OnSend;
    // A read on the open port failed: its device has gone (unplugged, hung up). The port has
    // been closed before this is raised, so it is raised once per loss; opening it again works
    // once the device is back.
    Event<> OnPortLost;

private:
    bool ApplyLineSettings();
    void OnTimerTick();
    int currentRate();

    SerialLibrary& lib_;
    const TickSource& ticks_;
    Timer* oTimer = nullptr;
    Subscription timerSubscription_;

    std::array<std::uint8_t, kReadBufferSize> ReadBuffer{};
    std::vector<std::uint8_t> RecvBuffer;
    std::int32_t DataLen_ = 0;
    std::int32_t LastReadCount = 0;
    std::uint32_t LastRecvTick = 0;
    std::int32_t FrameGap = kFrameGapMs;
    bool FrameDone = true;
    LineSettingsRecord LineSettings;
};

}  // namespace zarvel
