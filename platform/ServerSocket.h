#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/BoundedWait.h"
#include "platform/NetworkAddress.h"
#include "platform/NetworkFailure.h"

namespace zarvel {

// A TCP connection to a serial device server, whatever the server speaks over it: connecting
// within a bound and with a cancel path, sending within a deadline, receiving without waiting,
// waiting for bytes. Every kind of server connection sends and receives through one. A connection
// the server closes or resets is noted once (lost) and says how it ended; after that nothing is
// sent or received.
class ServerSocket {
public:
    // Resolves the address's host and connects to it, both within `timeoutMs`; a cancel ends the
    // wait at once. sio::kOk with `socket` connected; sio::kUnreachable or sio::kSystemError with
    // `failure` saying why (without the address); sio::kCancelled.
    static int connect(const NetworkAddress& address, std::int32_t timeoutMs, Cancels cancels,
                       std::optional<ServerSocket>& socket, NetworkFailure& failure);

    // Takes over a connected, non-blocking socket.
    explicit ServerSocket(int fd) : fd_(fd) {}
    ServerSocket(ServerSocket&& other) noexcept;
    ServerSocket& operator=(ServerSocket&&) = delete;
    ServerSocket(const ServerSocket&) = delete;
    ServerSocket& operator=(const ServerSocket&) = delete;
    ~ServerSocket();

    // Sends what the socket takes at once: the count taken; 0 when it is full or the connection
    // is gone.
    std::size_t sendNow(const std::uint8_t* bytes, std::size_t count);
    // Sends the bytes, waiting for room until the deadline: the count sent (> 0), or
    // sio::kWriteTimeout when none went, or sio::kBadPort when the connection is gone.
    int send(const std::uint8_t* bytes, std::size_t count, Deadline deadline);
    // Takes up to `count` of the bytes that have arrived, without waiting: the count taken; 0 when
    // none waited or the connection is gone.
    std::size_t receive(std::uint8_t* buffer, std::size_t count);

    Wait waitReadable(Cancels cancels, Deadline deadline) const;
    Wait waitWritable(Deadline deadline) const;

    // True once the server has closed or reset the connection, or it failed.
    bool lost() const { return lost_; }
    // How it ended, once it has: "the server closed the connection", ...
    const std::string& lostWords() const { return lostWords_; }

private:
    void markLost(std::string words);

    int fd_ = -1;
    bool lost_ = false;
    std::string lostWords_;
};

// A bound in words, for messages: "3 s", "500 ms".
std::string durationText(std::int32_t ms);

}  // namespace zarvel
