#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "tools/sim/FrameCollector.h"
#include "tools/sim/ModuleSimulator.h"
#include "tools/sim/PseudoTerminal.h"
#include "tools/sim/ReplySchedule.h"

namespace zarvel::sim {

struct ServeSettings {
    ReplyTiming timing;
    bool strict = false;  // ignore frames while the other end's line settings differ
    bool echo = false;    // send every byte received straight back, as an echoing adapter
};

// Takes one finished log line (no line break).
using LogSink = std::function<void(const std::string& line)>;

// The serving loop: reads the pseudo-terminal, cuts frames by line silence, hands them to the
// module, writes the replies at their scheduled times and logs the traffic with times.
class SimServer {
public:
    SimServer(ModuleSimulator& module, PseudoTerminal& pty, const ServeSettings& settings,
              LogSink log);

    // Serves until `stopFd` becomes readable (a signalfd) with a stop signal: returns after logging
    // why. SIGUSR1 there swaps the module for another; SIGUSR2 disconnects the module (it hears
    // nothing) or connects it again. Each is logged.
    void run(int stopFd);

    // One log line: local time with milliseconds, a tag and the text.
    void logLine(std::string_view tag, std::string_view text);

private:
    std::uint64_t nowMs() const;
    int pollTimeoutMs(std::uint64_t now) const;
    void readMaster(std::uint64_t now);
    void handleFrame(const Bytes& frame, std::uint64_t now);
    void writeDueParts(std::uint64_t now);
    // Acts on a signal that does not stop the loop; false for one that does.
    bool handleSignal(int signal);

    ModuleSimulator& module_;
    PseudoTerminal& pty_;
    ServeSettings settings_;
    LogSink log_;
    FrameCollector collector_;
    std::multimap<std::uint64_t, Bytes> outbox_;  // by due time; equal times keep their order
    std::uint64_t masterPausedUntil_ = 0;
    bool disconnected_ = false;  // SIGUSR2: the module is off the line
};

}  // namespace zarvel::sim
