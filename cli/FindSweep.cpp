/*
 * Searches one port for a module by trying line settings in turn. sweepPlanFor chooses the lines,
 * and planLines expands them rate by rate. sweepPort sends the search probe at each line through
 * probeAt and stops at the first line that gets any reply. It then reads the module's random ID at
 * that line. A timeout moves on to the next line, while a failed port or an interrupt ends the
 * sweep with a failure.
 */
#include "cli/FindSweep.h"

#include "cli/GlobalOptions.h"
#include "cli/LinkSettings.h"
#include "module/RegisterMap.h"
#include "module/Requests.h"

namespace zarvel::cli {

std::vector<SerialLine> planLines(const SweepPlan& plan) {
    std::vector<SerialLine> lines;
    for (int baud : plan.rates) {
        // Rates 9600 and 19200 with framings f1 and f2 give 9600/f1, 9600/f2, 19200/f1, 19200/f2.
        for (const Framing& framing : plan.framings) lines.push_back({baud, framing});
    }
    return lines;
}

SweepPlan sweepPlanFor(const GlobalOptions& global, const SearchLines& search,
                       const PortTarget& port) {
    // A raw network port is tried at one line only: the global rate and framing.
    if (port.isRawNetwork()) return {{global.baud}, {global.framing}, global.timeoutMs};
    return {search.rates, search.framings, global.timeoutMs};
}

Bytes searchProbe(const ModuleLink& link) {
    const auto station = static_cast<std::uint8_t>(link.settings().station);
    return module::searchProbe(station);
}

Bytes randomIdProbe(const ModuleLink& link) {
    const auto station = static_cast<std::uint8_t>(link.settings().station);
    return module::readRequest(station, module::kRegRandomId, 1);
}

ProbeOutcome probeAt(ModuleLink& link, const Bytes& probe, const SerialLine& line, int timeoutMs) {
    using Outcome = ReplyExchange::Outcome;
    // The port is reopened at each line before the probe is sent. A failed open ends the sweep
    // with that failure.
    if (auto failure = link.open(line.baud, line.framing)) return {false, {}, failure};
    link.setTimeout(timeoutMs);
    auto reply = link.tryOnce(probe);
    switch (reply.outcome) {
        case Outcome::Answer:
        // An exception reply also counts as found, since some module answered.
        case Outcome::Exception:
            return {true, std::move(reply.reply), std::nullopt};
        case Outcome::Timeout:
            // An empty outcome means no answer and no failure, so the sweep tries the next line.
            return {};
        case Outcome::Cancelled:
            return {
                false, {}, Failure{ExitStatus::Interrupted, link.port().name + ": interrupted"}};
        case Outcome::PortFailed:
            break;
    }
    // Uses the link's own lost-connection failure if it gives one, or else a generic Failed.
    return {false,
            {},
            link.connectionLost("probing at " + line.text())
                .value_or(Failure{ExitStatus::Failed, link.port().name + ": the port failed"})};
}

SweepResult sweepPort(ModuleLink& link, const SweepPlan& plan,
                      const std::function<void(int, const Framing&)>& onStep) {
    const Bytes probe = searchProbe(link);
    SweepResult result;
    for (const SerialLine& line : planLines(plan)) {
        if (onStep) onStep(line.baud, line.framing);
        const int timeoutMs = sweepTimeoutMs(plan.timeoutMs, line.baud, line.framing, link.port());
        ProbeOutcome heard = probeAt(link, probe, line, timeoutMs);
        if (heard.failure) {
            result.failure = heard.failure;
            return result;
        }
        if (!heard.answered) continue;

        FoundModule found{link.port(), line.baud, line.framing, std::nullopt};
        // Read at the line just found; the link is still open there.
        const auto id = link.read(module::kRegRandomId, "random-id");
        if (const Failure* f = failureIn(id)) {
            // A failed ID read does not undo the find: the module is reported without an ID, with
            // the message as a warning. Only an interrupt also sets the failure.
            if (f->status == ExitStatus::Interrupted) result.failure = *f;
            result.warnings.push_back(f->message);
        } else {
            found.randomId = std::get<std::uint16_t>(id);
        }
        result.found = found;
        return result;
    }
    // No line answered: found stays empty and there is no failure.
    return result;
}

}  // namespace zarvel::cli
