// zarvel-sim: the ZARVEL module on a pseudo-terminal. See helpText() for what it does.
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/PortPaths.h"
#include "tools/sim/ModuleSimulator.h"
#include "tools/sim/PortLink.h"
#include "tools/sim/PseudoTerminal.h"
#include "tools/sim/SimOptions.h"
#include "tools/sim/SimServer.h"

namespace {

using namespace zarvel::sim;

// Blocks the stop signals and returns a descriptor that becomes readable when one arrives, so
// that the serving loop ends in its own time and the cleanup (the port entry) always runs. The
// same descriptor carries SIGUSR1 and SIGUSR2, which swap or disconnect the module.
int stopSignalFd() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&signals, s);
    if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) return -1;
    return signalfd(-1, &signals, SFD_CLOEXEC);
}

int serve(const SimOptions& options, int stopFd) {
    ModuleSimulator module(options.module);
    for (const RegisterPreset& preset : options.presets) {
        module.registers().store(preset.address, preset.value);
    }
    PseudoTerminal pty(module.line());
    std::optional<PortLink> link;
    if (options.comNumber != 0) link.emplace(options.comNumber, pty.slavePath());

    // The first line tells a waiting script or test where the module is, and that it is ready.
    std::cout << pty.slavePath() << std::endl;
    // Flushed line by line: whoever reads the log sees each frame as it happens.
    SimServer server(module, pty, {options.timing, options.strict, options.echo},
                     [](const std::string& line) { std::cout << line << std::endl; });
    std::string where = link ? zarvel::portName(options.comNumber) + " = " + link->path().string()
                             : std::string("no COM entry");
    server.logLine("--", "serving station 0 at " + describe(module.line()) + ", " + where +
                             (options.strict ? ", strict line settings" : "") +
                             (options.echo ? ", echoing what it receives" : ""));
    server.run(stopFd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    SimOptions options;
    try {
        options = parseOptions(std::vector<std::string_view>(argv + 1, argv + argc));
    } catch (const OptionError& e) {
        std::cerr << "zarvel-sim: " << e.what() << "\nTry 'zarvel-sim --help'.\n";
        return 2;
    }
    if (options.help) {
        std::cout << helpText();
        return 0;
    }
    // A log reader that goes away must not end the simulator before it has cleaned up.
    std::signal(SIGPIPE, SIG_IGN);
    const int stopFd = stopSignalFd();
    if (stopFd < 0) {
        std::cerr << "zarvel-sim: cannot watch for stop signals\n";
        return 1;
    }
    try {
        const int status = serve(options, stopFd);
        close(stopFd);
        return status;
    } catch (const std::exception& e) {
        std::cerr << "zarvel-sim: " << e.what() << '\n';
        close(stopFd);
        return 1;
    }
}
