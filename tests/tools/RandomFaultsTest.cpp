/*
 * Checks that RandomFaults picks a repeatable sequence for a given seed, at about the requested
 * rate and across all five fault kinds. It then runs a simulator that meets a fault on every
 * reply. Each outcome is matched against the fault its note names, with register contents tracked
 * through writes that were carried out.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "module/RegisterMap.h"
#include "tools/sim/ModuleSimulator.h"
#include "tools/sim/RandomFaults.h"

namespace zarvel::sim {
namespace {

// RandomFaults is taken by value, so each call draws from the start of its seed's sequence.
std::vector<ReplyFault> picks(RandomFaults faults, int count) {
    std::vector<ReplyFault> sequence;
    for (int i = 0; i < count; ++i) sequence.push_back(faults.pick());
    return sequence;
}

TEST(RandomFaultsTest, FixedSeedGivesTheSameChoicesNearTheRateAndEveryKind) {
    // At a 10 percent rate over 10000 picks, about 9000 are None and the other 1000 or so are
    // shared among five kinds, about 200 each.
    const std::vector<ReplyFault> sequence = picks(RandomFaults(10, 42), 10000);
    EXPECT_EQ(sequence, picks(RandomFaults(10, 42), 10000));
    EXPECT_NE(sequence, picks(RandomFaults(10, 43), 10000));

    std::map<ReplyFault, int> counts;
    for (ReplyFault fault : sequence) ++counts[fault];
    EXPECT_NEAR(counts[ReplyFault::None], 9000, 150);
    for (ReplyFault kind : {ReplyFault::Garbage, ReplyFault::Split, ReplyFault::Dropped,
                            ReplyFault::CorruptCrc, ReplyFault::Exception}) {
        EXPECT_NEAR(counts[kind], 200, 60) << faultName(kind);
    }
    // The choice on this seed is fixed once and for all, so that a logged run can be repeated.
    std::vector<std::pair<int, ReplyFault>> firstHits;
    // This collects the first five faulted picks among the first 100.
    for (int i = 0; i < 100 && firstHits.size() < 5; ++i) {
        if (sequence[i] != ReplyFault::None) firstHits.emplace_back(i, sequence[i]);
    }
    EXPECT_EQ(firstHits, (std::vector<std::pair<int, ReplyFault>>{{19, ReplyFault::Exception},
                                                                  {43, ReplyFault::CorruptCrc},
                                                                  {49, ReplyFault::Garbage},
                                                                  {56, ReplyFault::Split},
                                                                  {71, ReplyFault::CorruptCrc}}));

    // A rate of 0 never faults, and a rate of 100 always does.
    EXPECT_EQ(picks(RandomFaults(0, 42), 1000), std::vector<ReplyFault>(1000, ReplyFault::None));
    for (ReplyFault fault : picks(RandomFaults(100, 42), 1000)) EXPECT_NE(fault, ReplyFault::None);
}

// Every reply of a module that always meets a fault, checked against the fault its note names:
// a request alternates between writing a new frame ID and reading it.
TEST(RandomFaultsTest, EachFaultDoesWhatTheLogSays) {
    SimulatorSettings settings;
    settings.faults.randomPercent = 100;
    settings.faults.randomSeed = 7;
    ModuleSimulator module(settings);
    std::map<std::string, int> seen;
    std::uint16_t stored = 1;  // the factory frame ID
    for (std::uint16_t i = 0; i < 400; ++i) {
        // Even steps write 1000 + i to the frame ID and odd steps read it back, so each read's
        // expected answer comes from the last write that was carried out.
        const bool write = i % 2 == 0;
        const std::uint16_t value = static_cast<std::uint16_t>(1000 + i);
        const Bytes request =
            write ? sealed({0x00, 0x06, 0x00, 0x01, static_cast<std::uint8_t>(value >> 8),
                            static_cast<std::uint8_t>(value & 0xFF)})
                  : sealed({0x00, 0x03, 0x00, 0x01, 0x00, 0x01});
        const Bytes answer = write
                                 ? request
                                 : sealed({0x00, 0x03, 0x02, static_cast<std::uint8_t>(stored >> 8),
                                           static_cast<std::uint8_t>(stored & 0xFF)});
        const Outcome outcome = module.handle(request, 0);
        const auto mark = outcome.note.find("fault: ");
        ASSERT_NE(mark, std::string::npos) << i;
        // 7 is the length of "fault: "; the rest of the note names the fault.
        const std::string fault = outcome.note.substr(mark + 7);
        ++seen[fault];
        const Bytes& reply = outcome.reply;
        SCOPED_TRACE(std::to_string(i) + " " + fault + ": " + GetHEXString(reply));
        // Only a split sets a gap between the parts.
        EXPECT_EQ(outcome.splitGapMs, fault == "split" ? kRandomSplitGapMs : 0u);
        if (fault == "exception") {
            EXPECT_EQ(reply,
                      sealed({0x00, static_cast<std::uint8_t>(request[1] | 0x80), kServerBusy}));
            // The continue also skips the register check, because stored was not updated.
            continue;  // refused: a write is not carried out
        }
        // Every other fault, even a dropped reply, still carries out the write.
        if (write) stored = value;
        if (fault == "dropped") {
            EXPECT_TRUE(reply.empty());
        } else if (fault == "corrupt CRC") {
            ASSERT_EQ(reply.size(), answer.size());
            EXPECT_FALSE(CheckCRC(reply, static_cast<int>(reply.size())));
            // All bytes but the last two, the CRC, match the answer.
            EXPECT_TRUE(std::equal(answer.begin(), answer.end() - 2, reply.begin()));
        } else if (fault == "garbage") {
            ASSERT_GE(reply.size(), answer.size() + 2);
            EXPECT_LE(reply.size(), answer.size() + 8);
            // The search range excludes the first and last bytes, so the answer must lie strictly
            // inside, with at least one extra byte before it and one after.
            EXPECT_NE(std::search(reply.begin() + 1, reply.end() - 1, answer.begin(), answer.end()),
                      reply.end() - 1);
        } else {
            EXPECT_EQ(fault, "split");
            // The reply's bytes equal the whole answer; the split shows only in splitGapMs.
            EXPECT_EQ(reply, answer);
        }
        EXPECT_EQ(module.registers().read(module::kRegFrameId), stored);
    }
    EXPECT_EQ(seen.size(), 5u);
    // Every kind appears more than 40 times in 400 replies.
    for (const auto& [fault, count] : seen) EXPECT_GT(count, 40) << fault;
}

}  // namespace
}  // namespace zarvel::sim
