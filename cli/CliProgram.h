#pragma once

#include <QStringList>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>

namespace zarvel {
class DeviceWatcher;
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
    bool outIsTerminal = false;
    // A watcher of the device behind a port, for a station to wait for an adapter that is gone;
    // the interrupt handler cancels its waits as it does the libraries'. Empty: a missing
    // adapter ends the port like any port that cannot be opened.
    std::function<std::shared_ptr<DeviceWatcher>(const std::filesystem::path&)> makeWatcher;
    // Set by the interrupt handler; the program then ends with status 130.
    const std::atomic<bool>* interrupted = nullptr;
};

// Runs one command line (the arguments after the program name) and returns the exit status.
int runCli(const QStringList& arguments, const CliEnvironment& env);

}  // namespace zarvel::cli
