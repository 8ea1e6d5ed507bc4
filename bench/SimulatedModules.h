#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zarvel::bench {

// What a finished child process used: wall time from start to exit, and the CPU time of user and
// system together, as wait4 reports it.
struct ChildRun {
    int status = -1;  // exit status, -1 when killed
    std::chrono::duration<double, std::milli> elapsed{};
    std::chrono::duration<double, std::milli> cpu{};
};

// Runs a program to its end with its standard output and error going to `outputFile`.
ChildRun runProgram(const std::string& program, const std::vector<std::string>& args,
                    const std::filesystem::path& outputFile);

// A private configuration home for the run (its ports folder holds the COM entries made here),
// module simulators started as COM entries, and bare pseudo-terminals that open but never answer.
// Everything is stopped and removed when this object goes.
class SimulatedModules {
public:
    SimulatedModules();
    ~SimulatedModules();
    SimulatedModules(const SimulatedModules&) = delete;
    SimulatedModules& operator=(const SimulatedModules&) = delete;

    // Starts zarvel-sim as COM `com` with further options; returns once it serves.
    void startSimulator(int com, const std::vector<std::string>& options);
    // A pseudo-terminal as COM `com` with nothing behind it.
    void addSilentPort(int com);
    // Takes the marks closed users left on the silent ports, so that they open again.
    void releaseSilentPorts();
    // Sends a signal to the simulator on COM `com` (SIGUSR1: another module takes its place).
    void signalSimulator(int com, int signal) const;
    // Everything the simulator on COM `com` has logged so far.
    std::string simulatorLog(int com) const;

    const std::filesystem::path& home() const { return home_; }

private:
    struct Simulator {
        pid_t pid = -1;
        std::filesystem::path log;
    };
    struct SilentPort;

    std::filesystem::path home_;
    std::map<int, Simulator> simulators_;
    std::vector<std::unique_ptr<SilentPort>> silentPorts_;
};

}  // namespace zarvel::bench
