// The order a waiting station probes its lines in, on simulated time: each probe takes its whole
// timeout (no module answers), as a waiting station's probes do.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "cli/CommandLine.h"
#include "cli/FindSweep.h"
#include "cli/LinkSettings.h"
#include "cli/ProbeSchedule.h"
#include "cli/commands/Provision.h"
#include "module/Replies.h"

namespace zarvel::cli {
namespace {

struct Probe {
    std::uint32_t atMs;  // since the start
    SerialLine line;
};

// The station's probe timeout on a local port: the random-ID read and its answer on the line.
std::uint32_t stationProbeMs(const SerialLine& line) {
    return std::uint32_t(sweepTimeoutMs(std::nullopt, line.baud, line.framing, comTarget(3),
                                        module::readAnswerLength(1)));
}

std::vector<SerialLine> planOf(const QString& arguments) {
    const auto parsed = parseCommandLine(arguments.split(' ', Qt::SkipEmptyParts));
    const auto& line = std::get<ParsedCommandLine>(parsed);
    const StationOptions& o = dynamic_cast<const ProvisionCommand&>(*line.command).station;
    return planLines(sweepPlanFor(o, o.search, o.ports.front()));
}

// Runs the schedule for `forMs` of simulated time from a tick count about to wrap.
std::vector<Probe> run(ProbeSchedule& schedule, std::uint32_t forMs) {
    constexpr std::uint32_t kStart = 0xFFFFFF00u;
    std::vector<Probe> probes;
    for (std::uint32_t elapsed = 0; elapsed < forMs;) {
        const ProbeSchedule::Step step = schedule.next(kStart + elapsed);
        if (step.probe) {
            probes.push_back({elapsed, *step.probe});
            elapsed += stationProbeMs(*step.probe);
        } else {
            EXPECT_GT(step.pauseMs, 0u);  // never a pause of nothing: no busy loop
            elapsed += std::max<std::uint32_t>(step.pauseMs, 1);
        }
    }
    return probes;
}

std::vector<std::uint32_t> startsAt(const std::vector<Probe>& probes, const SerialLine& line) {
    std::vector<std::uint32_t> starts;
    for (const Probe& p : probes) {
        if (p.line == line) starts.push_back(p.atMs);
    }
    return starts;
}

std::uint32_t longestGap(const std::vector<std::uint32_t>& starts) {
    std::uint32_t longest = 0;
    for (std::size_t i = 1; i < starts.size(); ++i)
        longest = std::max(longest, starts[i] - starts[i - 1]);
    return longest;
}

// How long a module that starts answering at a random moment waits, on average, until a probe
// at its line begins: over gaps g between probe starts, the sum of g squared over twice the sum.
double meanWaitMs(const std::vector<std::uint32_t>& starts) {
    double squares = 0;
    double total = 0;
    for (std::size_t i = 1; i < starts.size(); ++i) {
        const double gap = starts[i] - starts[i - 1];
        squares += gap * gap;
        total += gap;
    }
    return squares / (2 * total);
}

// The default plan: the eleven rates at 8N1. Before, the station probed them in a row and paused
// 250 ms: 9600 came round once in 2.35 s, on average 1.2 s after a module began to answer.
TEST(ProbeScheduleTest, TheFactoryLineComesRoundEveryFewTenthsAndEveryOtherLineOncePerPass) {
    const std::vector<SerialLine> plan = planOf("-p 3 provision line.json");
    ProbeSchedule schedule = waitingSchedule(plan, std::nullopt, stationProbeMs);
    const std::vector<Probe> probes = run(schedule, 60000);
    ASSERT_EQ(probes.front().line, kFactoryLine);

    // Between two probes of the factory line lie other lines that end within a round's interval,
    // or one line alone whose probe takes longer (300 baud: 550 ms, 600: 300 ms); never none.
    const std::vector<std::uint32_t> factory = startsAt(probes, kFactoryLine);
    std::size_t at = 0;
    for (std::size_t i = 1; i < factory.size(); ++i) {
        std::size_t between = 0;
        for (++at; probes[at].atMs < factory[i]; ++at) ++between;
        EXPECT_GE(between, 1u) << "after the probe at " << factory[i - 1] << " ms";
        if (between > 1) {
            EXPECT_LE(factory[i], factory[i - 1] + kLikelyLinesEveryMs)
                << "after the probe at " << factory[i - 1] << " ms";
        }
    }
    EXPECT_LT(meanWaitMs(factory), 200);

    // Every other line still comes round within the pass of before.
    for (const SerialLine& line : plan) {
        const std::vector<std::uint32_t> starts = startsAt(probes, line);
        EXPECT_GE(starts.size(), 20u) << line.text();
        EXPECT_LE(longestGap(starts), 2350u) << line.text();
    }
}

TEST(ProbeScheduleTest, TheLastModulesLineIsLikelyTooAndNothingOutsideThePlanIsProbed) {
    Framing even;
    even.parity = Framing::Parity::Even;
    const std::vector<SerialLine> all = planOf("-p 3 provision line.json --framings all");
    ProbeSchedule schedule = waitingSchedule(all, SerialLine{19200, even}, stationProbeMs);
    const std::vector<Probe> probes = run(schedule, 30000);
    ASSERT_GE(probes.size(), 2u);
    EXPECT_EQ(probes[0].line, kFactoryLine);
    EXPECT_EQ(probes[1].line, (SerialLine{19200, even}));
    // Both come round together: a round apart, with other lines worth the round's interval or the
    // slowest probe of all (300 baud 8E1) between.
    const std::uint32_t round = stationProbeMs(kFactoryLine) + stationProbeMs({19200, even});
    EXPECT_LE(longestGap(startsAt(probes, {19200, even})), round + stationProbeMs({300, even}));
    EXPECT_LT(meanWaitMs(startsAt(probes, {19200, even})), 250);
    for (const SerialLine& line : all) EXPECT_FALSE(startsAt(probes, line).empty()) << line.text();

    // A plan without the factory line: its first line is the likely one; a last line outside the
    // plan is not probed.
    const std::vector<SerialLine> fast = planOf("-p 3 provision line.json --rates 38400,19200");
    ProbeSchedule elsewhere = waitingSchedule(fast, kFactoryLine, stationProbeMs);
    const std::vector<Probe> there = run(elsewhere, 5000);
    EXPECT_EQ(there.front().line, (SerialLine{38400, Framing{}}));
    EXPECT_TRUE(startsAt(there, kFactoryLine).empty());
    EXPECT_EQ(startsAt(there, {38400, Framing{}}).size(),
              startsAt(there, {19200, Framing{}}).size());
}

// A port whose lines are all likely (one rate; a station watching a module): a round every
// interval and a pause between, not a probe after another without end.
TEST(ProbeScheduleTest, WithOnlyLikelyLinesItPausesBetweenRounds) {
    const SerialLine moduleLine{19200, Framing{}};
    ProbeSchedule watch({{moduleLine, 58}, {kFactoryLine, 66}}, {});
    const std::uint32_t start = 500;
    EXPECT_EQ(watch.next(start).probe, moduleLine);
    EXPECT_EQ(watch.next(start + 58).probe, kFactoryLine);
    const ProbeSchedule::Step pause = watch.next(start + 124);
    EXPECT_FALSE(pause.probe);
    EXPECT_EQ(pause.pauseMs, kLikelyLinesEveryMs - 124);
    EXPECT_EQ(watch.next(start + kLikelyLinesEveryMs).probe, moduleLine);
    // A round that takes longer than the interval is followed by the next at once.
    EXPECT_EQ(watch.next(start + kLikelyLinesEveryMs + 58).probe, kFactoryLine);
    EXPECT_EQ(watch.next(start + 2 * kLikelyLinesEveryMs + 10).probe, moduleLine);
}

// --wait ends a port only after a whole pass, so that every line was tried once.
TEST(ProbeScheduleTest, APassIsSweptOnceEveryLineWasHandedOut) {
    const std::vector<SerialLine> plan =
        planOf("-p 3 provision line.json --rates 9600,19200,38400");
    ProbeSchedule schedule = waitingSchedule(plan, std::nullopt, stationProbeMs);
    std::map<int, int> probed;
    std::uint32_t now = 0;
    while (!schedule.sweptAll()) {
        const ProbeSchedule::Step step = schedule.next(now);
        ASSERT_TRUE(step.probe);
        ++probed[step.probe->baud];
        now += stationProbeMs(*step.probe);
        ASSERT_LT(now, 1000u);
    }
    EXPECT_EQ(probed.size(), 3u);
}

}  // namespace
}  // namespace zarvel::cli
