#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cli/ExitStatus.h"
#include "cli/Framing.h"
#include "cli/ModuleLink.h"
#include "cli/ModuleReport.h"
#include "cli/PortTarget.h"
#include "cli/SerialLine.h"

// Probing a port for a module: find's sweep, every rate and framing in turn until the module
// answers the search probe, and the single probe at one line that a station's schedule is made of.
namespace zarvel::cli {

struct GlobalOptions;

// The rates and framings of --rates and --framings, in the order they are tried.
struct SearchLines {
    std::vector<int> rates;
    std::vector<Framing> framings;
};

struct SweepResult {
    std::optional<FoundModule> found;
    MaybeFailure failure;  // the port could not be opened, failed, or the sweep was stopped
    std::vector<std::string> warnings;
};

struct SweepPlan {
    std::vector<int> rates;
    std::vector<Framing> framings;
    std::optional<int> timeoutMs;  // empty: the default for each rate and framing
};

// The lines of a plan in the order a sweep tries them: rate by rate, each in every framing.
std::vector<SerialLine> planLines(const SweepPlan& plan);

// The lines to probe `port` at: a raw TCP server's line is set on the server alone, so it is
// probed at -b, --parity and --stop-bits, which say what it is; every other port at --rates in
// every framing of --framings.
SweepPlan sweepPlanFor(const GlobalOptions& global, const SearchLines& search,
                       const PortTarget& port);

// The search probe: a read of the probe registers that any module answers, at the link's station.
Bytes searchProbe(const ModuleLink& link);

// A station's probe: a read of the random ID, which any module answers and which tells one module
// from another, at the link's station.
Bytes randomIdProbe(const ModuleLink& link);

// What one probe at one line met.
struct ProbeOutcome {
    bool answered = false;  // a read answer or an exception reply: either way a module is there
    Bytes reply;
    MaybeFailure failure;  // the port would not open or failed, or Ctrl+C
};

// Sets the port to `line` (opening it when needed), sends `probe` once and waits `timeoutMs`, or
// only until the line's first-byte deadline when nothing at all has come by then.
ProbeOutcome probeAt(ModuleLink& link, const Bytes& probe, const SerialLine& line, int timeoutMs);

// Tries rate by rate, each rate in every framing, one probe each, and stops at the first
// answer (a read answer or an exception reply: either way a module is there). Then reads the
// random ID from its register. `onStep` hears each rate and framing as it is tried.
SweepResult sweepPort(ModuleLink& link, const SweepPlan& plan,
                      const std::function<void(int baud, const Framing&)>& onStep);

}  // namespace zarvel::cli
