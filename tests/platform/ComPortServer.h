#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "tests/platform/LoopbackServer.h"

namespace zarvel::testing {

// The server's view of a client's Telnet stream: the line's bytes, and the com port commands
// (code, value) the client sent.
class ServerSideParser {
public:
    void feed(const std::vector<std::uint8_t>& bytes);

    std::vector<std::uint8_t> data;
    std::vector<std::pair<std::uint8_t, std::uint32_t>> requests;

private:
    void take(std::uint8_t b);

    int state_ = 0;
    std::vector<std::uint8_t> sb_;
};

// How a com port server answers settings.
enum class Confirming { Everything, Nothing, AlwaysRate9600 };

// A server with Telnet Com Port Control on a loopback thread that answers settings as told and
// echoes the line's bytes (or, told so, says nothing on the line); what it was asked is kept for
// the test.
class ComPortServer {
public:
    enum class Line { Echoed, Silent };

    explicit ComPortServer(Confirming confirming, std::vector<std::uint8_t> prelude = {},
                           Line line = Line::Echoed);

    // The com port commands received so far, from every connection, in order.
    std::vector<std::pair<std::uint8_t, std::uint32_t>> seen();

    std::mutex seenLock;
    std::vector<std::pair<std::uint8_t, std::uint32_t>> requests;
    LoopbackServer server;
};

}  // namespace zarvel::testing
