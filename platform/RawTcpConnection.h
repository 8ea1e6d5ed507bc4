#pragma once

#include "platform/ServerConnection.h"

namespace zarvel {

// A connection to a raw TCP port of a serial device server (tcp://): the line's bytes go as they
// are, both ways. The server's line settings are its own and cannot be changed from here, so
// setting the line, flow control and control lines ask nothing of the server and succeed.
class RawTcpConnection final : public ServerConnection {
public:
    RawTcpConnection(ServerSocket socket, Cancels cancels)
        : ServerConnection(std::move(socket), cancels) {}

    int setLine(std::int32_t rate, int mode, std::int32_t writeTimeoutMs,
                NetworkFailure& failure) override;
    int setFlowControl(int mode, std::int32_t writeTimeoutMs) override;
    int setDtr(bool on, std::int32_t writeTimeoutMs) override;
    int setRts(bool on, std::int32_t writeTimeoutMs) override;
    int write(const std::uint8_t* data, std::size_t count, std::int32_t timeoutMs) override;
    void purgeServerInput(std::int32_t writeTimeoutMs) override;

private:
    void take(const std::uint8_t* bytes, std::size_t count,
              std::vector<std::uint8_t>& line) override;
};

}  // namespace zarvel
