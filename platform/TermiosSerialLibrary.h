#pragma once

#include <cstdint>
#include <optional>

#include "platform/BoundedWait.h"
#include "platform/OpenPortTable.h"
#include "platform/SerialLibrary.h"

namespace zarvel {

// The serial library over POSIX termios: port number n opens the device that devicePathForPort(n)
// names (a real serial port, a USB adapter or a pseudo-terminal), exclusively, in raw mode.
// Every routine returns at once, within the port's write timeout or within the wait's timeout;
// nothing blocks forever. Different ports may be used from different threads at once.
class TermiosSerialLibrary final : public SerialLibrary {
public:
    // The write timeout of a freshly opened port, until sio_SetWriteTimeouts changes it.
    static constexpr std::int32_t kDefaultWriteTimeoutMs = kWriteTimeoutOnOpenMs;

    struct Options {
        // Asks the driver of each port opened to pass received bytes on at once rather than
        // after its own batching delay (ASYNC_LOW_LATENCY), where the driver offers that. The
        // device's serial flags are restored as they were found when the port is closed (by
        // sio_close, or by the library's end for a port still open).
        bool lowLatency = false;
    };

    TermiosSerialLibrary() : TermiosSerialLibrary(Options{}) {}
    explicit TermiosSerialLibrary(Options options);
    TermiosSerialLibrary(const TermiosSerialLibrary&) = delete;
    TermiosSerialLibrary& operator=(const TermiosSerialLibrary&) = delete;
    ~TermiosSerialLibrary() override;

    int sio_open(int port) override;
    int sio_close(int port) override;
    int sio_ioctl(int port, int baudCode, int mode) override;
    int sio_flowctrl(int port, int mode) override;
    int sio_DTR(int port, int mode) override;
    int sio_RTS(int port, int mode) override;
    int sio_getbaud(int port) override;
    int sio_GetWriteTimeouts(int port, std::int32_t& timeoutMs) override;
    int sio_SetWriteTimeouts(int port, std::int32_t timeoutMs) override;
    int sio_write(int port, const std::uint8_t* data, int length) override;
    int sio_read(int port, std::uint8_t* buffer, int length) override;

    int openDevice(int port, const std::filesystem::path& device) override;
    int waitReadable(int port, std::int32_t timeoutMs) override;
    int discardInput(int port) override;
    void cancelWaits() override;

private:
    struct OpenPort {
        int fd = -1;
        std::int32_t writeTimeoutMs = kDefaultWriteTimeoutMs;
        // The device's serial flags (TIOCGSERIAL) as found on open, kept when this library
        // changed them, to be put back at close.
        std::optional<int> serialFlagsFound;
    };

    static void releasePort(const OpenPort& open);

    int setModemLine(int port, int line, int mode);

    Options options_;
    // Raised by cancelWaits; every wait watches it besides its port.
    CancelSignal cancel_;
    OpenPortTable<OpenPort> ports_;
};

}  // namespace zarvel
