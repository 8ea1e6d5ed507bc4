#pragma once

#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <ostream>

namespace zarvel {
class SerialLibrary;
class TickSource;
}  // namespace zarvel

namespace zarvel::cli {

// What the program runs on: a fresh serial library for each port's thread, the clock, and the
// two output streams.
struct CliEnvironment {
    std::function<std::shared_ptr<SerialLibrary>()> makeLibrary;
    // The same, its connects to serial device servers bounded by kProbeConnectTimeoutMs
    // (cli/PortList.h), for `ports --probe`; makeLibrary when not set.
    std::function<std::shared_ptr<SerialLibrary>()> makeProbeLibrary;
    const TickSource* ticks = nullptr;
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
    bool errIsTerminal = false;
    // Set by the interrupt handler; the program then ends with status 130.
    const std::atomic<bool>* interrupted = nullptr;
};

// Runs one command line (the arguments after the program name) and returns the exit status.
int runCli(const QStringList& arguments, const CliEnvironment& env);

}  // namespace zarvel::cli
