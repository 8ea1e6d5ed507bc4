#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "codec/FrameCodec.h"
#include "module/RegisterMap.h"
#include "tools/sim/LineSettings.h"
#include "tools/sim/ModuleRegisters.h"
#include "tools/sim/RandomFaults.h"

// The simulated module. Decision: the simulator shares the module layer, it is not an independent
// oracle. The register numbers, guards, rates, factory line, function codes and exception codes
// are module/RegisterMap.h's and module/Rates.h's, so that a change there reaches the window, the
// command line and their fixture at once; what it adds of its own is the module's behaviour (the
// register store and its checks, the replies, the line and the faults). Frames it receives are
// checked by the codec's CRC as every other part does. What the module layer states wrongly is
// therefore not caught here, and is for the tests that state the module's
// behaviour from its documentation (tests/console, tests/module).
namespace zarvel::sim {

// Modbus exception codes the module answers with (module/RegisterMap.h).
using module::kIllegalDataAddress;
using module::kIllegalDataValue;
using module::kIllegalFunction;

// Deliberate faults, so that each reply-handling path of the console has a reproducible fixture.
struct Faults {
    bool corruptCrc = false;                // every reply leaves with a wrong CRC
    std::uint8_t forcedException = 0;       // non-zero: every served request gets this exception
    std::set<std::uint16_t> ignoredWrites;  // writes here are acknowledged but change nothing
    std::uint32_t randomPercent = 0;        // this share of the replies meets a random fault
    std::uint32_t randomSeed = 1;           // where the random faults' sequence starts
    bool restartKeepsLine = false;          // a restart leaves the serial side as it was
};

struct SimulatorSettings {
    LineSettings line;              // the module's serial side at power-up
    std::uint32_t restartMs = 300;  // how long a restart keeps the module deaf
    Faults faults;
};

// What one received frame led to.
struct Outcome {
    Bytes reply;                   // empty: the module stays silent
    std::string note;              // why it stays silent, or what the request did besides replying
    std::uint32_t splitGapMs = 0;  // non-zero: the reply leaves in two parts this far apart
};

// The ZARVEL module as seen from its serial line: one request frame in, the reply frame out.
// Pure logic over bytes and a millisecond clock given by the caller; no I/O.
class ModuleSimulator {
public:
    explicit ModuleSimulator(const SimulatorSettings& settings = {});

    Outcome handle(const Bytes& frame, std::uint64_t nowMs);

    // The module's own serial settings in effect now.
    const LineSettings& line() const { return line_; }
    // True while a restart keeps the module deaf.
    bool restarting(std::uint64_t nowMs) const { return nowMs < deafUntil_; }

    // Another module in this one's place, as when a production line swaps modules on a port: every
    // register at its factory value, the serial side at 9600 8N1, and a random ID of its own (the
    // next of a fixed sequence that repeats no ID for 65536 swaps, so runs can be repeated).
    // Returns the new random ID.
    std::uint16_t replaceModule();

    ModuleRegisters& registers() { return registers_; }
    const ModuleRegisters& registers() const { return registers_; }

private:
    Outcome readRegisters(const Bytes& frame);
    Outcome writeSingle(const Bytes& frame, std::uint64_t nowMs);
    Outcome writeMultiple(const Bytes& frame, std::uint64_t nowMs);
    // Carries out the reset or restart a guarded write asks for; returns a note for the log.
    std::string applyCommands(std::uint16_t first, std::size_t count, std::uint64_t nowMs);
    void loadLineFromRegisters();
    // Stores a written value unless the register is one whose writes the faults ignore.
    void storeWritten(std::uint16_t address, std::uint16_t value, std::string& note);
    void inflict(ReplyFault fault, Outcome& outcome);

    SimulatorSettings settings_;
    ModuleRegisters registers_;
    LineSettings line_;
    RandomFaults randomFaults_;
    std::uint64_t deafUntil_ = 0;
};

// A sealed frame of the given bytes: the bytes followed by their CRC, low byte first.
Bytes sealed(Bytes payload);

}  // namespace zarvel::sim
