#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/BoundedWait.h"
#include "platform/NetworkAddress.h"
#include "platform/NetworkFailure.h"
#include "platform/ServerSocket.h"

namespace zarvel {

// One open connection to a serial device server: what the network library asks of a port, in the
// way the server's kind takes it. Each kind is a class of its own (RawTcpConnection,
// Rfc2217Connection), chosen once, by the address's scheme, when the connection opens; the library
// never asks which kind it talks to. What every kind shares is written here once: the socket, and
// the line's bytes received and not yet read, with reading and waiting for them.
//
// Every routine returns within a bound: commands within the write timeout it is given,
// confirmations within the connection's confirmation timeout, reads at once; the cancels given at
// the open end every wait. A routine that needs the connection and finds it gone returns
// sio::kBadPort, and lostWords() says how it ended.
class ServerConnection {
public:
    // The most one receive takes from the socket.
    static constexpr std::size_t kLongestReceive = 4096;
    // The line's bytes received and not yet read; more than this are dropped like a full driver
    // buffer drops them.
    static constexpr std::size_t kLongestReceived = 64 * 1024;

    // Connects to `address` within `connectTimeoutMs` and starts the kind of connection its scheme
    // names (RFC 2217 negotiates the com port option, each step within `confirmTimeoutMs`); either
    // cancel ends every wait at once, now and later. sio::kOk with `connection` set;
    // sio::kUnreachable or sio::kSystemError with `failure` saying why (without the address);
    // sio::kCancelled.
    static int open(const NetworkAddress& address, std::int32_t connectTimeoutMs,
                    std::int32_t confirmTimeoutMs, Cancels cancels,
                    std::unique_ptr<ServerConnection>& connection, NetworkFailure& failure);

    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;
    virtual ~ServerConnection() = default;

    // Sets the server's line to `rate` and `mode` (a sio::knownMode): sio::kOk;
    // sio::kBadParameter with `failure` saying why when the server did not confirm a setting as
    // asked; sio::kWriteTimeout, sio::kCancelled, sio::kBadPort.
    virtual int setLine(std::int32_t rate, int mode, std::int32_t writeTimeoutMs,
                        NetworkFailure& failure) = 0;
    // Flow control (sio::kFlowHardware and/or sio::kFlowSoftware, or 0) and the DTR and RTS
    // lines, asked for without waiting for a confirmation: sio::kOk, sio::kWriteTimeout,
    // sio::kBadPort.
    virtual int setFlowControl(int mode, std::int32_t writeTimeoutMs) = 0;
    virtual int setDtr(bool on, std::int32_t writeTimeoutMs) = 0;
    virtual int setRts(bool on, std::int32_t writeTimeoutMs) = 0;
    // Sends `count` (> 0) of the line's bytes within the timeout: how many of them went (> 0),
    // sio::kWriteTimeout when none did, sio::kBadPort.
    virtual int write(const std::uint8_t* data, std::size_t count, std::int32_t timeoutMs) = 0;
    // Asks the server to throw away what it has received from the line and not yet sent: a
    // courtesy, whether or not it goes out.
    virtual void purgeServerInput(std::int32_t writeTimeoutMs) = 0;

    // Copies up to `count` of the line's bytes received, taking in what the socket holds first
    // when none wait: the count copied, 0 when none, sio::kBadPort when the connection is gone
    // and none are left.
    int read(std::uint8_t* buffer, std::size_t count);
    // Waits until line bytes wait to be read or the connection is gone (1), the deadline passes
    // (0), or the wait is cancelled (sio::kCancelled); sio::kSystemError when the wait fails.
    int waitReadable(Deadline deadline);
    // Throws away the line's bytes received and not yet read.
    void dropReceived() { received_.clear(); }

    bool lost() const { return socket_.lost(); }
    const std::string& lostWords() const { return socket_.lostWords(); }

protected:
    ServerConnection(ServerSocket socket, Cancels cancels)
        : socket_(std::move(socket)), cancels_(cancels) {}

    ServerSocket& socket() { return socket_; }
    Cancels cancels() const { return cancels_; }
    // Takes in what the socket holds now, at most `limit` bytes, keeping the line's bytes among
    // them for read: the count taken from the socket; 0 when nothing waited or the connection is
    // gone.
    std::size_t receive(std::size_t limit);

private:
    // Sorts bytes taken from the socket: the line's bytes are appended to `line`; the rest (the
    // protocol's own) is the kind's to act on.
    virtual void take(const std::uint8_t* bytes, std::size_t count,
                      std::vector<std::uint8_t>& line) = 0;

    ServerSocket socket_;
    Cancels cancels_;
    std::vector<std::uint8_t> received_;
};

}  // namespace zarvel
