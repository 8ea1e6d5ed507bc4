/*
 * Hands out probe steps from two lists, with likely lines in rounds and the other lines one at a
 * time between rounds. next() is the only entry point. It finishes a round under way, then pauses,
 * starts a new round, or probes the next other line. startRound and likelyInTurn keep the round
 * counters that sweptAll reads. waitingSchedule builds both lists from a plan.
 */
#include "cli/ProbeSchedule.h"

#include <algorithm>

namespace zarvel::cli {

ProbeSchedule::ProbeSchedule(std::vector<Line> likely, std::vector<Line> others,
                             std::uint32_t likelyEveryMs)
    : likely_(std::move(likely)), others_(std::move(others)), every_(likelyEveryMs) {}

ProbeSchedule::Step ProbeSchedule::startRound(std::uint32_t nowMs) {
    started_ = true;
    roundStart_ = nowMs;
    inRound_ = 0;
    otherSinceRound_ = false;
    return likelyInTurn();
}

// Hands out likely lines by index within the round. likelySwept_ turns true once the last of them
// has gone out and stays true after that.
ProbeSchedule::Step ProbeSchedule::likelyInTurn() {
    const SerialLine& line = likely_[inRound_++].line;
    if (inRound_ == likely_.size()) likelySwept_ = true;
    return {line, 0};
}

ProbeSchedule::Step ProbeSchedule::next(std::uint32_t nowMs) {
    if (started_ && inRound_ < likely_.size()) return likelyInTurn();
    // Differences of the tick count stay right across its wrap.
    const std::uint32_t sinceRound = nowMs - roundStart_;
    if (others_.empty()) {
        if (started_ && sinceRound < every_) return {std::nullopt, every_ - sinceRound};
        return startRound(nowMs);
    }
    const Line& other = others_[nextOther_];
    // The first other line after a round goes out even when late, and only a second one is held
    // back. E.g. with every_ 150, 120 ms into the round and a 50 ms probe, 170 > 150, so a round
    // starts if an other line was already probed; otherwise this probe still goes.
    if (!started_ || (otherSinceRound_ && sinceRound + other.probeMs > every_)) {
        return startRound(nowMs);
    }
    nextOther_ = (nextOther_ + 1) % others_.size();
    ++othersProbed_;
    otherSinceRound_ = true;
    return {other.line, 0};
}

// othersProbed_ counts hand-outs, and others are taken in turn from index 0, so reaching
// others_.size() means each was handed out once.
bool ProbeSchedule::sweptAll() const { return likelySwept_ && othersProbed_ >= others_.size(); }

ProbeSchedule waitingSchedule(const std::vector<SerialLine>& plan,
                              const std::optional<SerialLine>& last,
                              const std::function<std::uint32_t(const SerialLine&)>& probeMs) {
    const auto inPlan = [&plan](const SerialLine& line) {
        return std::find(plan.begin(), plan.end(), line) != plan.end();
    };
    // plan must hold at least one line, because front() is read when the factory line is not in
    // it.
    std::vector<SerialLine> likely{inPlan(kFactoryLine) ? kFactoryLine : plan.front()};
    if (last && inPlan(*last) && *last != likely.front()) likely.push_back(*last);
    std::vector<ProbeSchedule::Line> likelyLines;
    for (const SerialLine& line : likely) likelyLines.push_back({line, probeMs(line)});
    std::vector<ProbeSchedule::Line> others;
    for (const SerialLine& line : plan) {
        // A plan line equal to a likely one is left out of others, so it is probed only in rounds.
        if (std::find(likely.begin(), likely.end(), line) == likely.end())
            others.push_back({line, probeMs(line)});
    }
    return ProbeSchedule(std::move(likelyLines), std::move(others));
}

}  // namespace zarvel::cli
