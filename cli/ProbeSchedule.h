#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "cli/SerialLine.h"

namespace zarvel::cli {

// How often a round of the likely lines comes while a station waits: with the answering probe's own
// exchange, a module at one of them is found within about 0.2 s of answering (unless a probe at a
// slow rate is under way, which no schedule can cut short).
inline constexpr std::uint32_t kLikelyLinesEveryMs = 150;

// The order in which a waiting station probes its lines, on the caller's clock; pure, so that it
// is tested on simulated time. The likely lines (where nearly every module answers) come round
// every `likelyEveryMs`, each round all of them in order; the other lines are probed one at a time
// in between, in turn, so that each still comes round once a pass. A round goes first whenever the
// next other probe would end after the round is due, but never twice without another line between:
// a slow line is put off by one round at most. With no other lines the schedule pauses between
// rounds instead of probing without a break.
class ProbeSchedule {
public:
    struct Line {
        SerialLine line;
        std::uint32_t probeMs = 0;  // how long a probe there waits for an answer at most
    };
    // The line to probe now, or else how long nothing is due.
    struct Step {
        std::optional<SerialLine> probe;
        std::uint32_t pauseMs = 0;
    };

    // `likely` holds at least one line.
    ProbeSchedule(std::vector<Line> likely, std::vector<Line> others,
                  std::uint32_t likelyEveryMs = kLikelyLinesEveryMs);

    Step next(std::uint32_t nowMs);
    // Whether every line has been handed out once: a whole pass is done.
    bool sweptAll() const;

private:
    Step startRound(std::uint32_t nowMs);
    Step likelyInTurn();

    std::vector<Line> likely_;
    std::vector<Line> others_;
    std::uint32_t every_;
    bool started_ = false;
    std::uint32_t roundStart_ = 0;
    std::size_t inRound_ = 0;  // likely lines handed out in the last round
    bool likelySwept_ = false;
    bool otherSinceRound_ = false;
    std::size_t nextOther_ = 0;
    std::size_t othersProbed_ = 0;
};

// The schedule of a port that waits for a module at the lines of `plan`: likely are the factory
// line (the plan's first line when the plan leaves the factory line out) and `last`, the line the
// port's last module was left at, when the plan holds it; the others follow in the plan's order.
// `probeMs` gives each line's probe timeout.
ProbeSchedule waitingSchedule(const std::vector<SerialLine>& plan,
                              const std::optional<SerialLine>& last,
                              const std::function<std::uint32_t(const SerialLine&)>& probeMs);

}  // namespace zarvel::cli
