#include "cli/FindSweep.h"

#include "cli/CliOptions.h"
#include "cli/LinkSettings.h"
#include "module/RegisterMap.h"
#include "module/Requests.h"

namespace zarvel::cli {

std::vector<SerialLine> planLines(const SweepPlan& plan) {
    std::vector<SerialLine> lines;
    for (int baud : plan.rates) {
        for (const Framing& framing : plan.framings) lines.push_back({baud, framing});
    }
    return lines;
}

SweepPlan sweepPlanFor(const CliOptions& options, const PortTarget& port) {
    if (port.isRawNetwork()) return {{options.baud}, {options.framing}, options.timeoutMs};
    return {options.findRates, options.findFramings, options.timeoutMs};
}

Bytes searchProbe(const ModuleLink& link) {
    const auto station = static_cast<std::uint8_t>(link.settings().station);
    return module::readRequest(station, module::kRegProbeStart, module::kProbeQuantity);
}

SweepResult sweepPort(ModuleLink& link, const SweepPlan& plan,
                      const std::function<void(int, const Framing&)>& onStep) {
    using Outcome = ReplyExchange::Outcome;
    const Bytes probe = searchProbe(link);
    SweepResult result;
    for (int baud : plan.rates) {
        for (const Framing& framing : plan.framings) {
            if (onStep) onStep(baud, framing);
            if (auto failure = link.open(baud, framing)) {
                result.failure = failure;
                return result;
            }
            link.setTimeout(sweepTimeoutMs(plan.timeoutMs, baud, framing, link.port()));
            const auto reply = link.tryOnce(probe);
            if (reply.outcome == Outcome::Cancelled) {
                result.failure =
                    Failure{ExitStatus::Interrupted, link.port().name + ": interrupted"};
                return result;
            }
            if (reply.outcome == Outcome::PortFailed) {
                result.failure =
                    link.connectionLost("probing at " + std::to_string(baud) + " " + framing.text())
                        .value_or(
                            Failure{ExitStatus::Failed, link.port().name + ": the port failed"});
                return result;
            }
            if (reply.outcome == Outcome::Timeout) continue;

            FoundModule found{link.port(), baud, framing, std::nullopt};
            const auto id = link.read(module::kRegRandomId, "random-id");
            if (const Failure* f = failureIn(id)) {
                if (f->status == ExitStatus::Interrupted) result.failure = *f;
                result.warnings.push_back(f->message);
            } else {
                found.randomId = std::get<std::uint16_t>(id);
            }
            result.found = found;
            return result;
        }
    }
    return result;
}

}  // namespace zarvel::cli
