/*
 * Makes the connection to a serial device server and serves its bytes. open connects a socket and
 * wraps it by address kind, raw TCP at once or RFC 2217 after negotiation. receive lets the kind's
 * take put the line's bytes into received_ and caps that buffer; read and waitReadable serve
 * callers from received_ and receive more only when it is empty.
 */
#include "platform/ServerConnection.h"

#include <algorithm>
#include <optional>

#include "platform/RawTcpConnection.h"
#include "platform/Rfc2217Connection.h"
#include "platform/SerialLibrary.h"

namespace zarvel {

int ServerConnection::open(const NetworkAddress& address, std::int32_t connectTimeoutMs,
                           std::int32_t confirmTimeoutMs, Cancels cancels,
                           std::unique_ptr<ServerConnection>& connection, NetworkFailure& failure) {
    std::optional<ServerSocket> socket;
    const int connected =
        ServerSocket::connect(address, connectTimeoutMs, cancels, socket, failure);
    // A failed connect's result passes through and no connection is made.
    if (connected != sio::kOk) return connected;
    switch (address.kind) {
        case NetworkAddress::Kind::RawTcp:
            connection = std::make_unique<RawTcpConnection>(std::move(*socket), cancels);
            return sio::kOk;
        case NetworkAddress::Kind::Rfc2217:
            return Rfc2217Connection::start(std::move(*socket), cancels, confirmTimeoutMs,
                                            connection, failure);
    }
    return sio::kBadParameter;
}

int ServerConnection::read(std::uint8_t* buffer, std::size_t count) {
    if (received_.empty() && !lost()) {
        // A few receives at most: a stream of nothing but Telnet commands does not hold the caller.
        for (int receives = 0; receives < 4 && received_.empty(); ++receives) {
            // Each receive asks for at most `count` bytes; one that gets none ends the tries.
            if (receive(count) == 0) break;
        }
    }
    // Buffered bytes go out before a loss is reported as sio::kBadPort.
    if (received_.empty()) return lost() ? sio::kBadPort : 0;
    const std::size_t n = std::min(count, received_.size());
    std::copy_n(received_.begin(), n, buffer);
    // With count 10 and 25 bytes buffered, the first 10 are copied and 15 wait for the next read.
    received_.erase(received_.begin(), received_.begin() + static_cast<long>(n));
    return static_cast<int>(n);
}

int ServerConnection::waitReadable(Deadline deadline) {
    for (;;) {
        if (!received_.empty() || lost()) return 1;
        switch (socket_.waitReadable(cancels_, deadline)) {
            case Wait::Cancelled:
                return sio::kCancelled;
            case Wait::TimedOut:
                return 0;
            case Wait::Failed:
                return sio::kSystemError;
            case Wait::Ready:
                // Telnet commands alone are no bytes for the caller: answered, and waited on.
                receive(kLongestReceive);
                break;
        }
    }
}

std::size_t ServerConnection::receive(std::size_t limit) {
    std::uint8_t bytes[kLongestReceive];
    const std::size_t count = socket_.receive(bytes, std::min(limit, sizeof bytes));
    if (count == 0) return 0;
    take(bytes, count, received_);
    // What the line brought beyond the buffer is dropped, the oldest bytes kept.
    if (received_.size() > kLongestReceived) received_.resize(kLongestReceived);
    // The count is of bytes taken from the socket before take decoded them, so it can be nonzero
    // while received_ stays empty.
    return count;
}

}  // namespace zarvel
