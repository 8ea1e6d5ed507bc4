#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/LoopbackPort.h"

namespace zarvel::testing {

// Debian's ser2net, a real serial device server, started by a test in front of a serial device
// (the simulator's pseudo-terminal) on 127.0.0.1 and a free port: its configuration written to a
// temporary folder, the program run in the foreground, waited for until it accepts connections,
// and stopped by its pid.
class Ser2netServer {
public:
    enum class Mode {
        Raw,      // the line's bytes as they are, the line fixed at `lineSettings`
        Rfc2217,  // Telnet with Com Port Control: clients set the line
    };

    // `program` is ser2net's path; `lineSettings` the device's settings until a client changes
    // them, in ser2net's form (e.g. 9600n81).
    Ser2netServer(const std::string& program, Mode mode, const std::string& device,
                  const std::string& lineSettings = "9600n81");
    ~Ser2netServer();
    Ser2netServer(const Ser2netServer&) = delete;
    Ser2netServer& operator=(const Ser2netServer&) = delete;

    // True once the server accepted a connection; false if it did not start in time.
    bool started() const { return started_; }
    std::uint16_t port() const { return port_; }
    // rfc2217://127.0.0.1:PORT or tcp://127.0.0.1:PORT, as the mode says.
    std::string addressText() const;
    // What the server logged, for a failing test's message.
    std::string log() const;

    // Ends the server (SIGTERM, then SIGKILL if it lingers) and reaps it; harmless twice.
    void stop();

private:
    bool waitUntilAccepting() const;

    Mode mode_;
    std::filesystem::path folder_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    bool started_ = false;
};

}  // namespace zarvel::testing
