/*
 * Runs a loopback Telnet server for tests of the Telnet Com Port Control client (RFC 2217). The
 * parser splits a client's bytes into line data and com-port subnegotiations (code, value), one
 * byte at a time, keeping its state across feeds, so an escape sequence may be split between two
 * reads. The server first sends its prelude and its option requests, then loops: it parses
 * whatever the client sent, confirms each command as its Confirming mode says, appends the
 * commands to the shared list under the lock, and echoes the line data unless the line is silent.
 * seen() lets the test thread read that list while the loop runs.
 */
#include "tests/platform/ComPortServer.h"

#include "platform/TelnetChannel.h"

namespace zarvel::testing {

using Bytes = std::vector<std::uint8_t>;
using T = TelnetChannel;

void ServerSideParser::feed(const Bytes& bytes) {
    for (const std::uint8_t b : bytes) take(b);
}

void ServerSideParser::take(std::uint8_t b) {
    // States: 0 plain data, 1 after IAC, 2 an option byte to skip, 3 inside a subnegotiation,
    // anything else an IAC inside one.
    switch (state_) {
        case 0:  // data
            if (b == T::kIac) {
                state_ = 1;
            } else {
                data.push_back(b);
            }
            return;
        case 1:  // after IAC
            // A doubled IAC is one 0xFF data byte.
            if (b == T::kIac) {
                data.push_back(b);
                state_ = 0;
            } else if (b == T::kSb) {
                sb_.clear();
                state_ = 3;
            } else {
                // WILL, WONT, DO and DONT are followed by one option byte, which state 2 drops;
                // the other commands stand alone, so the parser goes straight back to data.
                state_ = b >= T::kWill ? 2 : 0;
            }
            return;
        case 2:  // the option of WILL/WONT/DO/DONT
            state_ = 0;
            return;
        case 3:  // inside a subnegotiation
            if (b == T::kIac) {
                state_ = 4;
            } else {
                sb_.push_back(b);
            }
            return;
        default:  // IAC inside a subnegotiation
            // Inside a subnegotiation a doubled IAC is again a literal 0xFF.
            if (b == T::kIac) {
                sb_.push_back(b);
                state_ = 3;
                return;
            }
            // Any other byte after IAC (normally SE) ends the subnegotiation. A com-port one holds
            // the option, the command code and then the value as big-endian bytes: code 01 with 00
            // 00 25 80 gives (1, 9600). Only the last four value bytes survive the 32-bit shifts.
            if (sb_.size() >= 2 && sb_[0] == T::kOptionComPort) {
                std::uint32_t value = 0;
                for (std::size_t i = 2; i < sb_.size(); ++i) value = value << 8 | sb_[i];
                requests.emplace_back(sb_[1], value);
            }
            state_ = 0;
    }
}

ComPortServer::ComPortServer(Confirming confirming, Bytes prelude, Line line)
    : server([this, confirming, prelude, line](int fd, const std::atomic<bool>& stopping) {
          Bytes hello = prelude;
          // Asks the client to do com port control and to use option 0 in both directions.
          hello.insert(hello.end(), {T::kIac, T::kDo, T::kOptionComPort, T::kIac, T::kWill, 0,
                                     T::kIac, T::kDo, 0});
          // If the greeting cannot be sent, this connection is given up.
          if (!loopback::sendAll(fd, hello, stopping)) return;
          ServerSideParser parser;
          bool gone = false;
          while (!stopping && !gone) {
              // `gone` is set once the client closes, which ends this connection's loop.
              parser.feed(loopback::receiveSome(fd, 20, gone));
              Bytes answer;
              for (const auto& [code, value] : parser.requests) {
                  const bool rate = code == T::kSetBaudRate;
                  // Nothing sends no confirmations, but the commands are still recorded below.
                  if (confirming == Confirming::Nothing) continue;
                  const std::uint32_t confirmed =
                      rate && confirming == Confirming::AlwaysRate9600 ? 9600 : value;
                  // The reply code is the request code plus 100; a rate is sent as four bytes and
                  // every other setting as one.
                  const auto c = T::comPortCommand(static_cast<std::uint8_t>(code + 100), confirmed,
                                                   rate ? 4 : 1);
                  answer.insert(answer.end(), c.begin(), c.end());
              }
              {
                  // The test thread reads this list through seen() while the loop runs.
                  const std::lock_guard lock(seenLock);
                  requests.insert(requests.end(), parser.requests.begin(), parser.requests.end());
              }
              parser.requests.clear();
              if (line == Line::Echoed) {
                  // The echo is escaped again, so a 0xFF the client sent comes back doubled.
                  const auto echo = T::escape(parser.data.data(), parser.data.size());
                  answer.insert(answer.end(), echo.begin(), echo.end());
              }
              // Cleared so the next pass does not echo the same bytes again.
              parser.data.clear();
              if (!answer.empty()) loopback::sendAll(fd, answer, stopping);
          }
      }) {}

// Returns a copy taken under the lock, so the caller never shares the list with the server thread.
std::vector<std::pair<std::uint8_t, std::uint32_t>> ComPortServer::seen() {
    const std::lock_guard lock(seenLock);
    return requests;
}

}  // namespace zarvel::testing
