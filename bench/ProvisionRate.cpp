// A production station's pace: modules provisioned per minute on 8 simulated ports at 9600
// (zarvel-sim --realistic-delay), against the wire floor of the exchanges each module needs.
// Each round puts a new module on every port (the simulator's SIGUSR1: factory settings, a new
// random ID) and runs one `zarvel-cli provision --once` over the 8 ports, recording into an
// SQLite file; the profile changes three settings, the serial parity among them, so every
// module is restarted and found again at 9600 8E1.
//   bench_provision_rate [ROUNDS]   (default 5)
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/SimulatedModules.h"
#include "module/Replies.h"
#include "serial/Framing.h"
#include "serial/LineTime.h"

using namespace zarvel;
using namespace zarvel::bench;

namespace {

constexpr int kPorts = 8;
constexpr int kFirstCom = 40;
constexpr int kBaud = 9600;
constexpr int kRestartMs = 300;  // the simulator's default deafness after a restart

constexpr char kProfile[] = R"({"frame-id": 7, "can-baud": 115200, "serial-parity": "even"})";
constexpr int kChanges = 3;

constexpr std::size_t kRequestBytes = 8;  // a read or a single write
constexpr std::size_t kReadReplyBytes = module::readAnswerLength(1);
constexpr std::size_t kWriteEchoBytes = 8;
constexpr int kSettings = 10;

double wireMs(std::size_t bytes, const Framing& format) {
    return lineTimeMsUnrounded(bytes, kBaud, format);
}

// The exchanges of one module, each request and reply on the line and nothing else: the probe
// (a read of the random ID) at 9600 8N1, every setting read, the changes written and read back,
// the restart; then at 9600 8E1 the probe that finds the module again and every setting read
// again.
double wireFloorMs() {
    const Framing n81 = kFactoryFraming;
    Framing e81 = kFactoryFraming;
    e81.parity = Framing::Parity::Even;
    const double read81 = wireMs(kRequestBytes + kReadReplyBytes, n81);
    const double write81 = wireMs(kRequestBytes + kWriteEchoBytes, n81);
    const double read81e = wireMs(kRequestBytes + kReadReplyBytes, e81);
    return read81 + kSettings * read81 + kChanges * (write81 + read81) + write81 + read81e +
           kSettings * read81e;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    SimulatedModules modules;
    std::vector<std::string> args;
    for (int p = 0; p < kPorts; ++p) {
        modules.startSimulator(kFirstCom + p, {"--realistic-delay", "--strict"});
        args.insert(args.end(), {"-p", "COM" + std::to_string(kFirstCom + p)});
    }
    const auto profile = modules.home() / "line.json";
    std::ofstream(profile) << kProfile;
    args.insert(args.end(), {"provision", profile.string(), "--once", "--json", "--db",
                             "sqlite:" + (modules.home() / "records.sqlite").string()});

    std::vector<double> elapsed;
    for (int r = 0; r < rounds; ++r) {
        if (r > 0) {
            for (int p = 0; p < kPorts; ++p) modules.signalSimulator(kFirstCom + p, SIGUSR1);
        }
        const ChildRun run = runProgram(ZARVEL_CLI_PATH, args, modules.home() / "station.out");
        if (run.status != 0) {
            std::fprintf(stderr, "round %d: zarvel-cli ended with %d\n", r + 1, run.status);
            return 1;
        }
        elapsed.push_back(run.elapsed.count());
    }
    std::sort(elapsed.begin(), elapsed.end());
    const double median = elapsed[elapsed.size() / 2];
    const double floor = wireFloorMs();
    const double perMinute = kPorts * 60000.0 / median;
    const double floorPerMinute = kPorts * 60000.0 / floor;
    const double floorWithRestart = kPorts * 60000.0 / (floor + kRestartMs);

    std::printf("provision, %d ports at 9600, %d rounds (a new module on each port per round)\n",
                kPorts, rounds);
    std::printf(
        "  one round: median %.0f ms (fastest %.0f, slowest %.0f), zarvel-cli start and "
        "records included\n",
        median, elapsed.front(), elapsed.back());
    std::printf(
        "  wire floor of one module: %.1f ms on the line (%d exchanges); the module's "
        "restart adds %d ms\n",
        floor, 1 + kSettings + 2 * kChanges + 1 + 1 + kSettings, kRestartMs);
    std::printf(
        "  modules per minute: %.0f measured; floor %.0f on the wire alone, %.0f with "
        "the restart\n",
        perMinute, floorPerMinute, floorWithRestart);
    std::printf("  %-44s %8.3f\n", "measured / wire floor (modules per minute)",
                perMinute / floorPerMinute);
    std::printf("  %-44s %8.3f\n", "measured / floor with the restart",
                perMinute / floorWithRestart);
    return 0;
}
