#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/BoundedWait.h"
#include "platform/NetworkAddress.h"
#include "platform/NetworkFailure.h"
#include "platform/OpenPortTable.h"
#include "platform/SerialLibrary.h"
#include "platform/ServerConnection.h"

namespace zarvel {

// The serial library for ports on serial device servers. Port number n connects to the address
// its ports-folder entry COM<n> holds (networkAddressForPort), or to the one openAddress names.
//
// Each open port is a ServerConnection of the kind the address's scheme names, and every routine
// hands its work to it:
// Raw (tcp://): the bytes go as they are; the server's line settings cannot be changed, so
// sio_ioctl, sio_flowctrl, sio_DTR and sio_RTS only record what they are told (RawTcpConnection).
// RFC 2217 (rfc2217://): the bytes go inside a Telnet stream; opening negotiates the com port
// option, sio_ioctl sets rate, data size, parity and stop bits on the server's line and waits for
// the server to confirm each; control lines and flow control are asked for without waiting
// (Rfc2217Connection).
//
// Every routine returns within a bound: resolving and connecting within the connect timeout,
// confirmations within the confirmation timeout, writes within the write timeout, reads at once.
// cancelWaits interrupts every wait, the connect included; cancelPortWaits those of one port. A
// connection the server closes or resets reads as a device gone (sio_read returns sio::kBadPort),
// as an unplugged adapter does.
class NetworkSerialLibrary final : public SerialLibrary {
public:
    static constexpr std::int32_t kDefaultWriteTimeoutMs = kWriteTimeoutOnOpenMs;
    // Resolving the name and connecting, together: a server on a plant network answers a connect
    // well within this, and a user waiting at the window or the command line gets an answer soon.
    static constexpr std::int32_t kConnectTimeoutMs = 3000;
    // Each step of the com port negotiation and each confirmation of a setting; so sio_ioctl on an
    // RFC 2217 port takes at most four of these.
    static constexpr std::int32_t kConfirmTimeoutMs = 2000;

    struct Options {
        std::int32_t connectTimeoutMs = kConnectTimeoutMs;
        std::int32_t confirmTimeoutMs = kConfirmTimeoutMs;
    };

    NetworkSerialLibrary() : NetworkSerialLibrary(Options{}) {}
    explicit NetworkSerialLibrary(Options options);
    NetworkSerialLibrary(const NetworkSerialLibrary&) = delete;
    NetworkSerialLibrary& operator=(const NetworkSerialLibrary&) = delete;
    ~NetworkSerialLibrary() override;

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

    int waitReadable(int port, std::int32_t timeoutMs) override;
    int pauseCancellably(std::int32_t timeoutMs) override;
    int discardInput(int port) override;
    void cancelWaits() override;
    void cancelPortWaits(int port) override;

    // Connects port number `port` to `address` in place of its ports-folder entry; results as
    // sio_open: sio::kOk, sio::kPortBusy, sio::kUnreachable, sio::kCancelled, sio::kSystemError.
    int openAddress(int port, const NetworkAddress& address) override;
    std::string failureWords(int port) override { return lastFailure(port).words; }

    // The address port `port` is connected to, if it is open here.
    std::optional<NetworkAddress> addressOf(int port);

    // The last failure of the port's open, settings or connection; Kind::None when there was none
    // since it was last opened.
    NetworkFailure lastFailure(int port);

private:
    struct OpenPort {
        NetworkAddress address;
        // The port's own cancel, kept for as long as its connection watches it.
        std::shared_ptr<CancelSignal> portCancel;
        std::unique_ptr<ServerConnection> connection;
        std::int32_t writeTimeoutMs = kDefaultWriteTimeoutMs;
        // Set by sio_ioctl; until then the port has no rate to report.
        std::optional<int> rate;
    };

    void fail(int port, NetworkFailure failure);
    std::shared_ptr<CancelSignal> portCancel(int port);
    int outcome(int port, const OpenPort& open, int result, const NetworkFailure& failure = {});

    Options options_;
    // Raised by cancelWaits; every wait watches it.
    CancelSignal cancel_;
    OpenPortTable<OpenPort> ports_;
    // Each port's own cancel, from its open (or from cancelPortWaits, when that comes first) until
    // it is closed.
    std::mutex portCancelsLock_;
    std::map<int, std::shared_ptr<CancelSignal>> portCancels_;
    std::mutex failuresLock_;
    std::map<int, NetworkFailure> failures_;
};

}  // namespace zarvel
