#include "serial/cComm.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "platform/BackgroundTask.h"
#include "platform/PortPaths.h"
#include "platform/SerialLibrary.h"
#include "platform/TickSource.h"
#include "platform/Timer.h"
#include "serial/LineTables.h"
#include "serial/LineTime.h"

namespace zarvel {

namespace {

// Rounds to the nearest integer, halves to the even neighbour.
std::int32_t roundHalfEven(double value) {
    return static_cast<std::int32_t>(std::nearbyint(value));
}

// Milliseconds one bit takes on the line at this rate, from the line time left unrounded: the
// write timeouts round it (or a multiple of it) to the nearest whole millisecond, halves to even,
// and the window's timing rests on that rounding; a line time already rounded up to whole
// microseconds would move the halves. 0 for a rate the library cannot report.
double msPerBit(int rate) { return bitsTimeMsUnrounded(1, rate); }

}  // namespace

cComm::cComm(SerialLibrary& library, const TickSource& ticks) : lib_(library), ticks_(ticks) {
    InitLineTables();
    FrameGap = kFrameGapMs;
    ReadBuffer.fill(0);
    RecvBuffer.assign(kRecvBufferSize, 0);
    LineSettings = LineSettingsRecord{};
    FrameDone = true;
}

cComm::~cComm() {
    if (oTimer) oTimer->setEnabled(false);
    abandonBackgroundWork();
    CloseComm();
}

void cComm::InitObject(Timer& oFrmTimer) {
    oFrmTimer.setEnabled(false);
    oFrmTimer.setInterval(kPollIntervalMs);
    oTimer = &oFrmTimer;
    timerSubscription_ = oFrmTimer.addListener([this] { onTimerTick(); });
}

std::int32_t cComm::GetComPortList(std::vector<std::int32_t>& outComPortList) {
    outComPortList.assign(kHighestPortNumber, 0);
    std::int32_t n = 0;
    for (std::int32_t port = kLowestPortNumber; port <= kHighestPortNumber; ++port) {
        // Our own open port is openable by definition; probing it would close it under us. A
        // port the library names without a trial open (one on a serial device server) is listed
        // as it is: opening it for use tells whether it can be reached.
        if ((LineSettings.PortOpen && port == LineSettings.Port) ||
            lib_.listedWithoutOpening(port)) {
            outComPortList[static_cast<std::size_t>(n++)] = port;
            continue;
        }
        if (lib_.sio_open(port) == sio::kOk) outComPortList[static_cast<std::size_t>(n++)] = port;
        lib_.sio_close(port);
    }
    return n;
}

std::int32_t cComm::OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                             std::int32_t Parity) {
    if (const auto early = prepareOpen(ComPort, Baudrate, StopBit, Parity)) return *early;
    return finishOpen(openOnLibrary(lib_, LineSettings));
}

std::optional<std::int32_t> cComm::prepareOpen(std::int32_t ComPort, std::int32_t Baudrate,
                                               std::int32_t StopBit, std::int32_t Parity) {
    if (LineSettings.PortOpen || busy()) return kAlreadyOpen;
    LineSettings.Port = ComPort;
    LineSettings.BaudCode = static_cast<std::int16_t>(LookupBaudCode(Baudrate));
    if (StopBit == 0) LineSettings.StopBitsCode = sio::kStopBits1;
    if (StopBit == 1) LineSettings.StopBitsCode = sio::kStopBits2;
    if (Parity == 0) LineSettings.ParityCode = sio::kParityNone;
    if (Parity == 1) LineSettings.ParityCode = sio::kParityOdd;
    if (Parity == 2) LineSettings.ParityCode = sio::kParityEven;
    if (LineSettings.BaudCode == -1) return kBaudNotSupported;

    if (oTimer) oTimer->setEnabled(false);
    return std::nullopt;
}

bool cComm::openOnLibrary(SerialLibrary& library, const LineSettingsRecord& settings) {
    if (library.sio_open(settings.Port) == sio::kOk && ApplyLineSettings(library, settings)) {
        return true;
    }
    library.sio_close(settings.Port);
    return false;
}

std::int32_t cComm::finishOpen(bool opened) {
    if (!opened) return kOpenFailed;
    LineSettings.PortOpen = true;
    if (oTimer) oTimer->setEnabled(true);
    return kOpened;
}

bool cComm::ApplyLineSettings(SerialLibrary& library, const LineSettingsRecord& settings) {
    const int port = settings.Port;
    const int mode = settings.ParityCode | settings.DataBitsCode | settings.StopBitsCode;
    if (library.sio_ioctl(port, settings.BaudCode, mode) != sio::kOk) return false;
    const int flow = (settings.HwFlow == 1 ? sio::kFlowHardware : 0) |
                     (settings.SwFlow == 1 ? sio::kFlowSoftware : 0);
    if (library.sio_flowctrl(port, flow) != sio::kOk) return false;
    if (library.sio_DTR(port, settings.DtrOn) != sio::kOk) return false;
    if (settings.HwFlow == 0 && library.sio_RTS(port, settings.RtsOn) != sio::kOk) return false;

    // Three bit times, each at least 1 ms, but never under 100 ms: comes out as 100 ms at every
    // table rate. A rate the library cannot report counts as the fastest case.
    std::int32_t t = roundHalfEven(msPerBit(library.sio_getbaud(port)));
    t = std::max(t, 1) * 3;
    library.sio_SetWriteTimeouts(port, std::max(t, 100));
    return true;
}

bool cComm::isServerPort(std::int32_t port) { return lib_.listedWithoutOpening(port); }

bool cComm::serverSetsLine(std::int32_t port) { return lib_.lineSetByServer(port); }

bool cComm::busy() const { return task_ && task_->running(); }

void cComm::openInBackground(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                             std::int32_t Parity, std::function<void(std::int32_t)> done) {
    if (!task_ || !isServerPort(ComPort)) {
        done(OpenComm(ComPort, Baudrate, StopBit, Parity));
        return;
    }
    if (const auto early = prepareOpen(ComPort, Baudrate, StopBit, Parity)) {
        done(*early);
        return;
    }
    runInBackground(
        [&library = lib_, settings = LineSettings] { return openOnLibrary(library, settings); },
        std::move(done));
}

void cComm::setRateInBackground(std::int32_t Baudrate, std::function<void(std::int32_t)> done) {
    if (!LineSettings.PortOpen || busy()) {
        done(kOpenFailed);
        return;
    }
    const int code = LookupBaudCode(Baudrate);
    if (code == -1) {
        done(kBaudNotSupported);
        return;
    }
    LineSettings.BaudCode = static_cast<std::int16_t>(code);
    // Not open for use until its line is set; closed if that fails, as a failed open leaves it.
    LineSettings.PortOpen = false;
    if (oTimer) oTimer->setEnabled(false);
    const auto setLine = [&library = lib_, settings = LineSettings] {
        if (ApplyLineSettings(library, settings)) return true;
        library.sio_close(settings.Port);
        return false;
    };
    if (!task_ || !isServerPort(LineSettings.Port)) {
        done(finishOpen(setLine()));
        return;
    }
    runInBackground(setLine, std::move(done));
}

void cComm::runInBackground(std::function<bool()> libraryPart,
                            std::function<void(std::int32_t)> done) {
    closeWhenBack_ = false;
    task_->start(
        [libraryPart = std::move(libraryPart)] {
            // An error cannot cross to the owner's thread: it counts as a failed step.
            try {
                return libraryPart() ? 1 : 0;
            } catch (const std::exception&) {
                return 0;
            }
        },
        [this, done = std::move(done)](int succeeded) {
            bool opened = succeeded != 0;
            if (std::exchange(closeWhenBack_, false)) {
                lib_.sio_close(LineSettings.Port);
                opened = false;
            }
            done(finishOpen(opened));
        });
}

void cComm::abandonBackgroundWork() {
    if (!busy()) return;
    lib_.cancelPortWaits(LineSettings.Port);
    task_->abandon();
    closeWhenBack_ = false;
    lib_.sio_close(LineSettings.Port);
    LineSettings.PortOpen = false;
}

int cComm::currentRate() { return lib_.sio_getbaud(LineSettings.Port); }

bool cComm::SendData(Bytes& arrData) {
    // The library is at work on the port off this thread: as a write on a closed port.
    if (busy()) {
        OnSend.raise(arrData);
        return false;
    }
    const int port = LineSettings.Port;
    std::int32_t saved = 0;
    lib_.sio_GetWriteTimeouts(port, saved);
    // Time for 512 bits at the current rate, each at least 1 ms (so at least 512 ms): a frame of
    // this system always fits. A rate the library cannot report counts as the fastest case.
    lib_.sio_SetWriteTimeouts(port,
                              roundHalfEven(std::max(msPerBit(currentRate()), 1.0) * 256 * 2));
    const int written = lib_.sio_write(port, arrData.data(), static_cast<int>(arrData.size()));
    lib_.sio_SetWriteTimeouts(port, saved);
    OnSend.raise(arrData);
    return written == static_cast<int>(arrData.size());
}

void cComm::onTimerTick() {
    if (busy()) return;  // the poll is off while the library works on the port off this thread
    LastReadCount =
        lib_.sio_read(LineSettings.Port, ReadBuffer.data(), static_cast<int>(ReadBuffer.size()));
    // On a closed port every read fails; on an open one a failure means the device is gone.
    // Bytes already collected stay and are still announced below.
    if (LastReadCount < 0 && LineSettings.PortOpen) {
        CloseComm();
        OnPortLost.raise();
    }
    if (LastReadCount > 0) {
        const auto count =
            std::min<std::size_t>(static_cast<std::size_t>(LastReadCount), ReadBuffer.size());
        // Bytes beyond a full collection are dropped; what was collected is still announced.
        const auto room = kRecvBufferSize - static_cast<std::size_t>(DataLen_);
        const auto kept = std::min(count, room);
        std::copy_n(ReadBuffer.begin(), kept, RecvBuffer.begin() + DataLen_);
        DataLen_ += static_cast<std::int32_t>(kept);
        FrameDone = false;
        LastRecvTick = ticks_.GetTickCount();
    }
    // Unsigned subtraction: correct across the 32-bit wrap of the tick count.
    const std::uint32_t quiet = ticks_.GetTickCount() - LastRecvTick;
    if (!FrameDone && quiet > static_cast<std::uint32_t>(FrameGap)) {
        FrameDone = true;
        OnComm.raise();
    }
}

Bytes cComm::GetData() {
    const std::int32_t n = DataLen_;
    Bytes data(RecvBuffer.begin(), RecvBuffer.begin() + std::max(n, 1));
    DataLen_ = 0;
    return data;
}

void cComm::CloseComm() {
    if (busy()) {
        closeWhenBack_ = true;
    } else {
        lib_.sio_close(LineSettings.Port);
    }
    LineSettings.PortOpen = false;
}

}  // namespace zarvel
