#pragma once

#include "platform/ServerConnection.h"
#include "platform/TelnetChannel.h"

namespace zarvel {

// A connection to an RFC 2217 port of a serial device server (rfc2217://): the line's bytes go
// inside a Telnet stream that TelnetChannel reads and writes. Starting negotiates the com port
// option; setting the line sends rate, data size, parity and stop size and waits, within the
// confirmation timeout, for the server to confirm each as asked; flow control and control lines
// are asked for without waiting.
//
// The stream stays well-formed whatever is cut short: a command or a doubled 0xFF that the socket
// took only part of is owed, and its rest goes out ahead of anything sent after it.
class Rfc2217Connection final : public ServerConnection {
public:
    // Negotiates the com port option over a fresh connection, each step within
    // `confirmTimeoutMs`: sio::kOk with `connection` set; sio::kUnreachable with `failure` saying
    // why; sio::kCancelled.
    static int start(ServerSocket socket, Cancels cancels, std::int32_t confirmTimeoutMs,
                     std::unique_ptr<ServerConnection>& connection, NetworkFailure& failure);

    int setLine(std::int32_t rate, int mode, std::int32_t writeTimeoutMs,
                NetworkFailure& failure) override;
    int setFlowControl(int mode, std::int32_t writeTimeoutMs) override;
    int setDtr(bool on, std::int32_t writeTimeoutMs) override;
    int setRts(bool on, std::int32_t writeTimeoutMs) override;
    int write(const std::uint8_t* data, std::size_t count, std::int32_t timeoutMs) override;
    void purgeServerInput(std::int32_t writeTimeoutMs) override;

private:
    // Answers to the server's requests waiting to go out; a server that sends requests and never
    // reads its answers gets no more than this.
    static constexpr std::size_t kLongestOutbox = 4096;

    Rfc2217Connection(ServerSocket socket, Cancels cancels, std::int32_t confirmTimeoutMs)
        : ServerConnection(std::move(socket), cancels), confirmTimeoutMs_(confirmTimeoutMs) {}

    int negotiate(NetworkFailure& failure);
    int confirmSetting(std::uint8_t command, std::uint32_t value, int width, const char* what,
                       std::int32_t writeTimeoutMs, NetworkFailure& failure);
    int sendCommand(const std::vector<std::uint8_t>& command, std::int32_t writeTimeoutMs);
    int sendAll(const std::vector<std::uint8_t>& bytes, Deadline deadline);
    void flushOutbox();
    void take(const std::uint8_t* bytes, std::size_t count,
              std::vector<std::uint8_t>& line) override;

    std::int32_t confirmTimeoutMs_;
    TelnetChannel telnet_;
    // Bytes owed to the server ahead of anything else: answers to its requests, and the rest of
    // a command or of a doubled 0xFF that went out cut short.
    std::vector<std::uint8_t> outbox_;
};

}  // namespace zarvel
