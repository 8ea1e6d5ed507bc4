#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "codec/FrameCodec.h"
#include "platform/Event.h"
#include "serial/LineTables.h"

namespace zarvel {

class BackgroundTask;
class SerialLibrary;
class TickSource;
class Timer;

// The one object that touches a COM port: lists, opens and closes ports, writes frames, and
// polls on a lent timer, cutting the received bytes into frames by line silence.
//
// The owner lends a timer with InitObject and must keep it alive for as long as this object.
//
// A port on a serial device server takes seconds to open (connecting, negotiating, each setting
// confirmed by the server). An owner that must not wait so long lends a background task and opens
// with openInBackground: the library's part of the open then runs on the task, and the object is
// busy until the result is back on the owner's thread. While busy, nothing of this object touches
// the library: the port reads as closed, OpenComm answers kAlreadyOpen, SendData writes nothing,
// the poll is off, and CloseComm closes the port once the work is back.
class cComm {
public:
    // Open flag, port number and line settings, as handed to the serial library.
    struct LineSettingsRecord {
        bool PortOpen = false;
        std::int32_t Port = 1;
        std::int16_t BaudCode = kFactoryBaudCode;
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

    // ---- Ports on serial device servers ---------------------------------------------------------
    // The task that runs the library's part of openInBackground and setRateInBackground; the owner
    // keeps it alive for as long as this object. Without one they run at once, as OpenComm.
    void lendBackgroundTask(BackgroundTask& task) { task_ = &task; }
    // True when port `port` is on a serial device server (opening it connects), and when its
    // line is set on that server alone (a raw TCP port: the rate only describes it).
    bool isServerPort(std::int32_t port);
    bool serverSetsLine(std::int32_t port);
    // OpenComm, with the same arguments and results, handed to `done`: for a port on a serial
    // device server, on the lent task, `done` running on the owner's thread once it is back; for
    // any other port (or without a task) at once, exactly as OpenComm, before this returns.
    void openInBackground(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                          std::int32_t Parity, std::function<void(std::int32_t)> done);
    // Sets another rate on the open port without closing it (a server's port would connect
    // again), on the lent task as openInBackground does. `done` gets OpenComm's results: kOpened
    // when set, kOpenFailed when the port was not open or a setting failed (the port is closed
    // then), kBaudNotSupported for a rate outside the table (nothing touched).
    void setRateInBackground(std::int32_t Baudrate, std::function<void(std::int32_t)> done);
    // True from openInBackground or setRateInBackground until their `done`.
    bool busy() const;
    // Ends the work in progress at once, for an owner that goes away while a server's port is
    // still connecting: the library's waits on the port are cancelled (until it is closed), the
    // work is waited for, and the port is left closed; `done` is never called.
    void abandonBackgroundWork();

private:
    // OpenComm in its three parts: the checks and settings before the library is called (a
    // result when OpenComm ends there); the library's part (touches only the library and the
    // settings it is given, so it may run on another thread); and the end, by whether it opened.
    std::optional<std::int32_t> prepareOpen(std::int32_t ComPort, std::int32_t Baudrate,
                                            std::int32_t StopBit, std::int32_t Parity);
    static bool openOnLibrary(SerialLibrary& library, const LineSettingsRecord& settings);
    std::int32_t finishOpen(bool opened);
    static bool ApplyLineSettings(SerialLibrary& library, const LineSettingsRecord& settings);
    // Runs the library's part on the lent task, then finishOpen and `done` on the owner's thread.
    void runInBackground(std::function<bool()> libraryPart, std::function<void(std::int32_t)> done);
    void onTimerTick();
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
    BackgroundTask* task_ = nullptr;
    // CloseComm came while busy: the port is closed once the work is back.
    bool closeWhenBack_ = false;
};

}  // namespace zarvel
