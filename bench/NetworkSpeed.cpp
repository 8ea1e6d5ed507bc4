// zarvel-cli through Debian's ser2net (RFC 2217, on loopback) against the same directly on the
// simulator's pseudo-terminal, measured side by side in one run and printed as ratios:
//   get   all ten settings at 9600 with zarvel-sim --realistic-delay: through the server / direct,
//         and through a raw TCP server / direct (what the Telnet side costs, set apart)
//   find  one module at 57600 (strict, so the sweep must set the rate through the server):
//         elapsed through the server / direct, and CPU time / elapsed of each
// Each simulator has a pseudo-terminal of its own (a server holds its device while a client is
// connected); the server is ser2net as Debian ships it, started here on a free port of 127.0.0.1
// and stopped by its pid. The command line runs as the real program, black box: its wall time is
// taken around the process and its CPU time from wait4, start-up included.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/SimulatedModules.h"
#include "platform/PortPaths.h"
#include "tests/support/Ser2netServer.h"

namespace {

using zarvel::bench::ChildRun;
using zarvel::bench::SimulatedModules;
using zarvel::testing::Ser2netServer;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int kRuns = 7;  // each figure is the median of this many runs
constexpr int kGetDirectCom = 1;
constexpr int kGetServedCom = 2;
constexpr int kFindDirectCom = 3;
constexpr int kFindServedCom = 4;
constexpr int kGetRawCom = 5;
constexpr int kFindBaud = 57600;

// The pseudo-terminal behind a simulator's COM entry.
std::string deviceOf(int com) {
    return std::filesystem::read_symlink(zarvel::portsFolderEntry(com)).string();
}

bool failed = false;

ChildRun cli(const SimulatedModules& modules, const std::vector<std::string>& args) {
    const auto output = modules.home() / "cli-output.txt";
    const ChildRun run = zarvel::bench::runProgram(ZARVEL_CLI_PATH, args, output);
    if (run.status != 0) {
        std::ifstream in(output);
        std::string line;
        for (const auto& a : args) line += " " + a;
        std::fprintf(stderr, "zarvel-cli%s ended with %d:\n%s\n", line.c_str(), run.status,
                     std::string(std::istreambuf_iterator<char>(in), {}).c_str());
        failed = true;
    }
    return run;
}

// The run of median elapsed time among `runs` of each command line.
ChildRun medianRun(const SimulatedModules& modules, const std::vector<std::string>& args) {
    std::vector<ChildRun> runs;
    for (int i = 0; i < kRuns; ++i) runs.push_back(cli(modules, args));
    std::sort(runs.begin(), runs.end(),
              [](const ChildRun& a, const ChildRun& b) { return a.elapsed < b.elapsed; });
    return runs[runs.size() / 2];
}

void printRatio(const char* what, double ratio, const char* goal) {
    std::printf("  %-44s %8.3f   (goal %s)\n", what, ratio, goal);
}

}  // namespace

int main() {
    SimulatedModules modules;
    for (int com : {kGetDirectCom, kGetServedCom, kGetRawCom})
        modules.startSimulator(com, {"--realistic-delay"});
    for (int com : {kFindDirectCom, kFindServedCom}) {
        modules.startSimulator(
            com, {"--realistic-delay", "--strict", "--baud", std::to_string(kFindBaud)});
    }
    Ser2netServer getServer(ZARVEL_SER2NET_PATH, Ser2netServer::Mode::Rfc2217,
                            deviceOf(kGetServedCom));
    Ser2netServer findServer(ZARVEL_SER2NET_PATH, Ser2netServer::Mode::Rfc2217,
                             deviceOf(kFindServedCom));
    Ser2netServer rawServer(ZARVEL_SER2NET_PATH, Ser2netServer::Mode::Raw, deviceOf(kGetRawCom));
    if (!getServer.started() || !findServer.started() || !rawServer.started()) {
        std::fprintf(stderr, "ser2net did not start:\n%s%s%s", getServer.log().c_str(),
                     findServer.log().c_str(), rawServer.log().c_str());
        return 1;
    }

    const ChildRun getDirect = medianRun(modules, {"-p", std::to_string(kGetDirectCom), "get"});
    const ChildRun getServed = medianRun(modules, {"-p", getServer.addressText(), "get"});
    std::printf("get, ten settings at 9600 8N1 with --realistic-delay (median of %d runs)\n",
                kRuns);
    std::printf("  direct on the pseudo-terminal %.1f ms, through ser2net RFC 2217 %.1f ms\n",
                getDirect.elapsed.count(), getServed.elapsed.count());
    printRatio("through the server / direct", getServed.elapsed.count() / getDirect.elapsed.count(),
               "<= 1.15");
    const ChildRun getRaw = medianRun(modules, {"-p", rawServer.addressText(), "get"});
    std::printf("  through ser2net raw TCP %.1f ms\n", getRaw.elapsed.count());
    printRatio("through a raw server / direct", getRaw.elapsed.count() / getDirect.elapsed.count(),
               "reported");

    const ChildRun findDirect = medianRun(modules, {"-p", std::to_string(kFindDirectCom), "find"});
    const ChildRun findServed = medianRun(modules, {"-p", findServer.addressText(), "find"});
    std::printf("find, one module at %d, default rates (median of %d runs)\n", kFindBaud, kRuns);
    std::printf("  direct: elapsed %.1f ms, CPU time %.1f ms\n", findDirect.elapsed.count(),
                findDirect.cpu.count());
    std::printf("  through ser2net RFC 2217: elapsed %.1f ms, CPU time %.1f ms\n",
                findServed.elapsed.count(), findServed.cpu.count());
    printRatio("elapsed, through the server / direct",
               findServed.elapsed.count() / findDirect.elapsed.count(), "reported");
    printRatio("CPU time / elapsed, through the server",
               findServed.cpu.count() / findServed.elapsed.count(), "near 0");
    printRatio("CPU time / elapsed, direct", findDirect.cpu.count() / findDirect.elapsed.count(),
               "near 0");
    return failed ? 1 : 0;
}
