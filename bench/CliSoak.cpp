// The command line's exchange under faults: zarvel-cli's own module link (the reply exchange with
// its retries, in this process, on the termios library) against zarvel-sim with random faults on
// 10 % of its replies: stray bytes around a reply, split replies, dropped replies, damaged CRCs and
// busy exceptions. 10,000 operations, reads of the ten settings and writes of the two free
// numbers, each one exchange and its retry when no valid reply came. Counted: values accepted
// that the simulator's registers do not hold (must be 0), faults reported as errors, retries that
// recovered, and the resident set of this process at the start and the end.
//
// In-process rather than one process per command: the resident set of one long run is what shows
// a leak, and the retries are seen at the port.
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>

#include "bench/ResidentMemory.h"
#include "bench/SimulatedModules.h"
#include "cli/Framing.h"
#include "cli/ModuleLink.h"
#include "cli/PortTarget.h"
#include "module/RegisterMap.h"
#include "platform/TermiosSerialLibrary.h"
#include "platform/TickSource.h"
#include "serial/LineTime.h"
#include "tools/sim/ModuleSimulator.h"

namespace {

using namespace zarvel;
using bench::printFigure;

constexpr int kCom = 1;
constexpr int kBaud = 115200;
constexpr long kOperations = 10000;
constexpr long kWarmUpOperations = 500;
constexpr char kFaultRate[] = "10";
constexpr char kSeed[] = "7";

struct Register {
    std::uint16_t address;
    const char* name;
    bool writable;  // a free 16-bit number the soak writes
};

const Register kRegisters[] = {
    {module::kRegFrameId, "frame-id", true},
    {module::kRegSerialBaud, "serial-baud", false},
    {module::kRegCanBaud, "can-baud", false},
    {module::kRegRandomId, "random-id", false},
    {module::kRegSerialStopBits, "serial-stop-bits", false},
    {module::kRegSerialParity, "serial-parity", false},
    {module::kRegWorkMode, "work-mode", false},
    {module::kRegCanReplyTimeout, "can-reply-timeout", true},
    {module::kRegCanFrameType, "can-frame-type", false},
    {module::kRegCanFrameFormat, "can-frame-format", false},
};

// Counts the requests that leave, so that an operation's retries are seen.
class CountingLibrary final : public SerialLibrary {
public:
    explicit CountingLibrary(SerialLibrary& inner) : in_(inner) {}
    long writes = 0;

    int sio_open(int p) override { return in_.sio_open(p); }
    int sio_close(int p) override { return in_.sio_close(p); }
    int sio_ioctl(int p, int b, int m) override { return in_.sio_ioctl(p, b, m); }
    int sio_flowctrl(int p, int m) override { return in_.sio_flowctrl(p, m); }
    int sio_DTR(int p, int m) override { return in_.sio_DTR(p, m); }
    int sio_RTS(int p, int m) override { return in_.sio_RTS(p, m); }
    int sio_getbaud(int p) override { return in_.sio_getbaud(p); }
    int sio_GetWriteTimeouts(int p, std::int32_t& t) override {
        return in_.sio_GetWriteTimeouts(p, t);
    }
    int sio_SetWriteTimeouts(int p, std::int32_t t) override {
        return in_.sio_SetWriteTimeouts(p, t);
    }
    int sio_write(int p, const std::uint8_t* d, int n) override {
        ++writes;
        return in_.sio_write(p, d, n);
    }
    int sio_read(int p, std::uint8_t* b, int n) override { return in_.sio_read(p, b, n); }
    int openDevice(int p, const std::filesystem::path& d) override { return in_.openDevice(p, d); }
    int waitReadable(int p, std::int32_t t) override { return in_.waitReadable(p, t); }
    int discardInput(int p) override { return in_.discardInput(p); }
    void cancelWaits() override { in_.cancelWaits(); }

private:
    SerialLibrary& in_;
};

const char* statusName(cli::ExitStatus status) {
    switch (status) {
        case cli::ExitStatus::NoReply:
            return "no reply (4)";
        case cli::ExitStatus::ExceptionReply:
            return "exception reply (5)";
        case cli::ExitStatus::VerifyMismatch:
            return "verify mismatch (6)";
        case cli::ExitStatus::PortUnavailable:
            return "port unavailable (3)";
        default:
            return "other failure (1)";
    }
}

}  // namespace

int main() {
    bench::SimulatedModules modules;
    modules.startSimulator(kCom, {"--baud", std::to_string(kBaud), "--realistic-delay",
                                  "--fault-rate", kFaultRate, "--seed", kSeed});
    // What the module holds at power-up: the simulator's own register map at this rate.
    sim::SimulatorSettings start;
    start.line.baud = kBaud;
    const sim::ModuleSimulator factory(start);
    // Every value each register may hold now. A write that failed without an exception may or
    // may not have been carried out, so both values stay possible until a read settles it.
    std::map<std::uint16_t, std::set<std::uint16_t>> possible;
    for (const Register& r : kRegisters)
        possible[r.address] = {*factory.registers().read(r.address)};

    TermiosSerialLibrary termios(TermiosSerialLibrary::Options{true});
    CountingLibrary serial(termios);
    const SteadyTickSource ticks;
    const cli::Framing framing;
    cli::LinkSettings settings;
    settings.timeoutMs = static_cast<int>(defaultReplyTimeoutMs(kBaud, framing));
    cli::ModuleLink link(serial, ticks, cli::comTarget(kCom), settings, nullptr);
    if (const auto failure = link.open(kBaud, framing)) {
        std::fprintf(stderr, "%s\n", failure->message.c_str());
        return 1;
    }

    std::mt19937 engine(20261213);
    long accepted = 0;
    long wrong = 0;
    long recovered = 0;
    std::map<std::string, long> errors;
    std::size_t residentAtStart = 0;
    const auto began = std::chrono::steady_clock::now();
    for (long op = 0; op < kOperations; ++op) {
        if (op == kWarmUpOperations) residentAtStart = bench::residentKiB();
        const Register& r = kRegisters[engine() % std::size(kRegisters)];
        const bool write = r.writable && engine() % 2 == 0;
        const long writesBefore = serial.writes;
        std::optional<cli::Failure> failure;
        if (write) {
            const auto value = static_cast<std::uint16_t>(engine() & 0xFFFF);
            failure = link.write(r.address, value, r.name);
            // Only a busy refusal of the only try leaves the value out for sure: a try that got
            // no valid reply may have been carried out before a retry was refused.
            const bool refusedAtOnce = failure && serial.writes - writesBefore == 1 &&
                                       failure->status == cli::ExitStatus::ExceptionReply;
            if (!failure) {
                possible[r.address] = {value};
            } else if (!refusedAtOnce) {
                possible[r.address].insert(value);
            }
        } else {
            const auto read = link.read(r.address, r.name);
            if (const cli::Failure* f = cli::failureIn(read)) failure = *f;
            if (const auto* value = std::get_if<std::uint16_t>(&read)) {
                ++accepted;
                if (possible[r.address].count(*value) == 0) {
                    ++wrong;
                    std::fprintf(stderr, "wrong value accepted: %s = %u\n", r.name, *value);
                }
                possible[r.address] = {*value};
            }
        }
        if (failure) {
            ++errors[statusName(failure->status)];
        } else if (serial.writes - writesBefore > 1) {
            ++recovered;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const std::size_t residentAtEnd = bench::residentKiB();

    const std::string log = modules.simulatorLog(kCom);
    std::map<std::string, long> injected;
    long injectedTotal = 0;
    for (std::size_t at = log.find("fault: "); at != std::string::npos;
         at = log.find("fault: ", at + 1)) {
        const std::size_t end = log.find_first_of(";\n", at);
        ++injected[log.substr(at + 7, end - at - 7)];
        ++injectedTotal;
    }

    std::printf(
        "command line under faults: %ld operations at %d baud, %s %% of replies faulty "
        "(seed %s), %.1f s\n",
        kOperations, kBaud, kFaultRate, kSeed, seconds);
    printFigure("requests sent (with retries)", std::to_string(serial.writes));
    printFigure("faults injected by the simulator", std::to_string(injectedTotal));
    for (const auto& [kind, count] : injected) printFigure("  " + kind, std::to_string(count));
    printFigure("values accepted", std::to_string(accepted));
    printFigure("values accepted that the module does not hold", std::to_string(wrong));
    printFigure("operations that recovered by a retry", std::to_string(recovered));
    long errorTotal = 0;
    for (const auto& [kind, count] : errors) errorTotal += count;
    printFigure("operations that ended in an error", std::to_string(errorTotal));
    for (const auto& [kind, count] : errors) printFigure("  " + kind, std::to_string(count));
    bench::printResidentGrowth(std::to_string(kWarmUpOperations) + " operations", residentAtStart,
                               residentAtEnd);
    return wrong == 0 ? 0 : 1;
}
