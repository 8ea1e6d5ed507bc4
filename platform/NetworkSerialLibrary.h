#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/NetworkAddress.h"
#include "platform/SerialLibrary.h"
#include "platform/TelnetChannel.h"

namespace zarvel {

// Why a network port could not be opened or set, or why it stopped working.
struct NetworkFailure {
    enum class Kind {
        None,
        NoAddress,            // the port's ports-folder entry holds no network address
        NameNotResolved,      // the resolver knows no such host, or gave no answer in time
        Refused,              // nothing listens at that port of the host
        Unreachable,          // no route to the host or its network
        TimedOut,             // the host did not answer the connect in time
        ComPortDeclined,      // the server declined Telnet Com Port Control
        NegotiationTimedOut,  // the server did not answer the com port negotiation in time
        SettingNotConfirmed,  // a line setting was not confirmed, or another value was
        ConnectionLost,       // the server closed or reset the connection
        SystemError,          // the operating system refused (out of sockets, ...)
    };

    Kind kind = Kind::None;
    // For the user: what failed, with the address, e.g. "tcp://10.0.0.5:4001: connection refused".
    std::string words;
};

// The serial library for ports on serial device servers. Port number n connects to the address
// its ports-folder entry COM<n> holds (networkAddressForPort), or to the one openAddress names.
//
// Raw (tcp://): the bytes go as they are; the server's line settings cannot be changed, so
// sio_ioctl, sio_flowctrl, sio_DTR and sio_RTS only record what they are told.
// RFC 2217 (rfc2217://): the bytes go inside a Telnet stream; opening negotiates the com port
// option, sio_ioctl sets rate, data size, parity and stop bits on the server's line and waits for
// the server to confirm each; control lines and flow control are asked for without waiting.
//
// Every routine returns within a bound: resolving and connecting within the connect timeout,
// confirmations within the confirmation timeout, writes within the write timeout, reads at once.
// cancelWaits interrupts every wait, the connect included. A connection the server closes or
// resets reads as a device gone (sio_read returns sio::kBadPort), as an unplugged adapter does.
class NetworkSerialLibrary final : public SerialLibrary {
public:
    static constexpr std::int32_t kDefaultWriteTimeoutMs = 500;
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
    // Decoded line bytes waiting for sio_read; more than this are dropped like a full driver
    // buffer drops them.
    static constexpr std::size_t kLongestPending = 64 * 1024;
    // Negotiation answers waiting to go out; a server that never reads gets no more than this.
    static constexpr std::size_t kLongestOutbox = 4096;

    struct OpenPort {
        int fd = -1;
        NetworkAddress address;
        TelnetChannel telnet;
        std::vector<std::uint8_t> pending;
        std::vector<std::uint8_t> outbox;
        std::int32_t writeTimeoutMs = kDefaultWriteTimeoutMs;
        int rate = 9600;
        bool lost = false;
        // How the connection ended, once it has: for the port's last failure.
        std::string lostWords;
    };

    OpenPort* find(int port);
    void fail(int port, NetworkFailure::Kind kind, const std::string& words);
    int lostConnection(int port, const OpenPort& open);
    int sendCommand(int port, OpenPort& open, const std::vector<std::uint8_t>& command);
    int connectTo(const NetworkAddress& address, int& fd, NetworkFailure& failure);
    int negotiateComPort(OpenPort& open, NetworkFailure& failure);
    int confirmSetting(int port, OpenPort& open, std::uint8_t command, std::uint32_t value,
                       int width, const char* what);
    // Reads what the socket holds (at most `limit` bytes), the line's bytes into the port's
    // pending bytes: the count received, 0 when nothing waited or the connection is gone (then
    // `lost` is set).
    std::size_t pump(OpenPort& open, std::size_t limit);
    void queueReplies(OpenPort& open);
    void flushOutbox(OpenPort& open);
    int sendAll(OpenPort& open, const std::vector<std::uint8_t>& bytes, std::int32_t timeoutMs);
    bool isRfc2217(const OpenPort& open) const {
        return open.address.kind == NetworkAddress::Kind::Rfc2217;
    }

    Options options_;
    int cancelFd_ = -1;
    std::mutex portsLock_;
    std::map<int, OpenPort> ports_;
    std::map<int, NetworkFailure> failures_;
};

}  // namespace zarvel
