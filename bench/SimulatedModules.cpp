/*
 * Runs programs to completion with their wall and CPU time measured, and starts zarvel-sim
 * processes and silent pseudo-terminals inside a private temporary configuration home. The
 * constructor creates that home and points XDG_CONFIG_HOME at it before anything is spawned, so
 * every child started afterwards inherits it. Each simulator writes its output to a log file in
 * the home, and startSimulator polls that log until a first line appears. The destructor
 * terminates and reaps the simulators, drops the silent ports, then deletes the home tree.
 */
#include "bench/SimulatedModules.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tools/sim/PortLink.h"
#include "tools/sim/PseudoTerminal.h"

namespace zarvel::bench {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartDeadline = std::chrono::seconds(10);

pid_t spawn(const std::string& program, std::vector<std::string> args,
            const std::filesystem::path& outputFile) {
    // Standard output and error share this one descriptor; the parent's copy is closed right after
    // spawning, whether or not the spawn succeeded.
    const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output < 0) throw std::runtime_error("cannot write " + outputFile.string());
    const pid_t pid = child_process::spawnChild(program, std::move(args), output, output);
    ::close(output);
    if (pid < 0) throw std::runtime_error("cannot start " + program);
    return pid;
}

// For example, 1 s and 250000 µs gives 1000 + 250 = 1250 ms.
double milliseconds(const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; }

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

ChildRun runProgram(const std::string& program, const std::vector<std::string>& args,
                    const std::filesystem::path& outputFile) {
    const auto start = Clock::now();
    const pid_t pid = spawn(program, args, outputFile);
    int status = 0;
    rusage usage{};
    ChildRun run;
    // If wait4 fails, the run keeps status -1 and zero times.
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.elapsed = Clock::now() - start;
    run.cpu = std::chrono::duration<double, std::milli>(milliseconds(usage.ru_utime) +
                                                        milliseconds(usage.ru_stime));
    // A child ended by a signal reports -1, the same as a failed wait.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct SimulatedModules::SilentPort {
    // pty is declared before link, so it exists before link reads its slave path.
    SilentPort(int com) : pty(sim::LineSettings{}), link(com, pty.slavePath()) {}
    sim::PseudoTerminal pty;
    sim::PortLink link;
};

SimulatedModules::SimulatedModules() {
    // mkdtemp replaces the trailing XXXXXX in this buffer in place, which is why it is a writable
    // array.
    char pattern[] = "/tmp/zarvel-bench-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a configuration home");
    home_ = pattern;
    setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
}

SimulatedModules::~SimulatedModules() {
    // All simulators are signalled before any is waited for, so they shut down together rather
    // than one after another.
    for (auto& [com, simulator] : simulators_) kill(simulator.pid, SIGTERM);
    for (auto& [com, simulator] : simulators_) waitpid(simulator.pid, nullptr, 0);
    silentPorts_.clear();
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
}

void SimulatedModules::startSimulator(int com, const std::vector<std::string>& options) {
    Simulator simulator;
    simulator.log = home_ / ("sim-COM" + std::to_string(com) + ".log");
    std::vector<std::string> args = {"--com", std::to_string(com)};
    args.insert(args.end(), options.begin(), options.end());
    simulator.pid = spawn(ZARVEL_SIM_PATH, args, simulator.log);
    // The entry is stored before polling because simulatorLog looks the log up by COM number.
    simulators_[com] = simulator;
    // The first line names the device once the module serves and its COM entry exists.
    const auto deadline = Clock::now() + kStartDeadline;
    while (simulatorLog(com).find('\n') == std::string::npos) {
        if (Clock::now() > deadline)
            throw std::runtime_error("zarvel-sim did not start on COM" + std::to_string(com));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void SimulatedModules::addSilentPort(int com) {
    silentPorts_.push_back(std::make_unique<SilentPort>(com));
}

void SimulatedModules::releaseSilentPorts() {
    for (auto& port : silentPorts_) port->pty.releaseClosedPeer();
}

void SimulatedModules::signalSimulator(int com, int signal) const {
    kill(simulators_.at(com).pid, signal);
}

std::string SimulatedModules::simulatorLog(int com) const {
    return readFile(simulators_.at(com).log);
}

}  // namespace zarvel::bench
