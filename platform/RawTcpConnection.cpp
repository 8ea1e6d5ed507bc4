/*
 * Relays the line's bytes to and from the server unchanged: writes go straight to the socket
 * within a deadline from the write timeout, and take appends received bytes to the line as they
 * are. Setting the line, flow control and control lines sends nothing and returns kOk.
 */
#include "platform/RawTcpConnection.h"

#include "platform/SerialLibrary.h"

namespace zarvel {

int RawTcpConnection::setLine(std::int32_t, int, std::int32_t, NetworkFailure&) { return sio::kOk; }

int RawTcpConnection::setFlowControl(int, std::int32_t) { return sio::kOk; }

int RawTcpConnection::setDtr(bool, std::int32_t) { return sio::kOk; }

int RawTcpConnection::setRts(bool, std::int32_t) { return sio::kOk; }

int RawTcpConnection::write(const std::uint8_t* data, std::size_t count, std::int32_t timeoutMs) {
    return socket().send(data, count, deadlineAfter(timeoutMs));
}

// Nothing to send: a raw port carries no commands, only the line's bytes.
void RawTcpConnection::purgeServerInput(std::int32_t) {}

void RawTcpConnection::take(const std::uint8_t* bytes, std::size_t count,
                            std::vector<std::uint8_t>& line) {
    line.insert(line.end(), bytes, bytes + count);
}

}  // namespace zarvel
