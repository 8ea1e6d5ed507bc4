/*
 * Covers how received bytes are joined into frames by a silence gap, how that gap follows from the
 * line settings, how strictly two line settings are compared, and when and in how many pieces a
 * reply is sent. FrameCollector is fed bytes with explicit millisecond stamps, so no real time
 * passes. scheduleReply turns a reply and a ReplyTiming into parts, each with its own send time.
 */
#include <gtest/gtest.h>

#include "tools/sim/FrameCollector.h"
#include "tools/sim/ReplySchedule.h"

namespace zarvel::sim {
namespace {

// Parses hex bytes separated by spaces and feeds them in as one read at time nowMs.
void add(FrameCollector& collector, std::string_view hex, std::uint64_t nowMs) {
    const Bytes bytes = GetByteArrForHexString(hex, " ");
    collector.add(bytes.data(), bytes.size(), nowMs);
}

TEST(FrameCollectorTest, JoinsARequestSplitAcrossReadsWithinTheGap) {
    FrameCollector collector;
    collector.setGapMs(5);
    EXPECT_FALSE(collector.deadline());
    add(collector, "00 03 00", 100);
    add(collector, "1F 00 01 B4 1D", 104);
    // The deadline counts from the last read, not the first: 104 + 5 = 109.
    EXPECT_EQ(collector.deadline(), 109u);
    // At 108 only 4 ms of silence have passed, which is less than the 5 ms gap.
    EXPECT_FALSE(collector.takeIfComplete(108));
    const auto frame = collector.takeIfComplete(109);
    ASSERT_TRUE(frame);
    EXPECT_EQ(GetHEXString(*frame), "00 03 00 1F 00 01 B4 1D");
    // Taking the frame empties the collector: no deadline remains, and nothing is returned even
    // much later.
    EXPECT_FALSE(collector.deadline());
    EXPECT_FALSE(collector.takeIfComplete(500));
}

TEST(FrameCollectorTest, BurstsFurtherApartThanTheGapAreTwoFrames) {
    FrameCollector collector;
    collector.setGapMs(5);
    add(collector, "00 03", 0);
    // At exactly 0 + 5 the first frame is complete, so bytes arriving at 5 begin a new frame.
    ASSERT_TRUE(collector.takeIfComplete(5));
    add(collector, "00 1F", 5);
    const auto second = collector.takeIfComplete(10);
    ASSERT_TRUE(second);
    EXPECT_EQ(GetHEXString(*second), "00 1F");
}

TEST(FrameCollectorTest, KeepsAtMostOneModbusFrameOfBytes) {
    FrameCollector collector;
    const Bytes flood(1000, 0xAA);
    collector.add(flood.data(), flood.size(), 0);
    collector.add(flood.data(), flood.size(), 1);
    // 2000 bytes go in over two reads, but only kMaxFrame of them are kept.
    EXPECT_EQ(collector.takeIfComplete(100)->size(), FrameCollector::kMaxFrame);
}

TEST(FrameCollectorTest, GapIsThreeAndAHalfCharactersButAtLeast5ms) {
    struct Case {
        LineSettings line;
        std::uint32_t gapMs;
    };
    // For 1200 8E1: 3.5 × 11 bits / 1200 = 32.1 ms, rounded up to 33. At 9600 the result of 3.6 ms
    // is raised to the 5 ms floor.
    const Case cases[] = {
        {{300, 8, Parity::None, StopBits::One}, 117},  // 3.5 x 10 bits / 300 = 116.7
        {{1200, 8, Parity::Even, StopBits::One}, 33},  // 11 bits
        {{9600, 8, Parity::None, StopBits::One}, 5},
        {{115200, 8, Parity::None, StopBits::Two}, 5},
    };
    for (const Case& c : cases) EXPECT_EQ(frameGapMs(c.line), c.gapMs) << describe(c.line);
}

TEST(LineSettingsTest, StrictMatchingLooksAtWhatAPseudoTerminalKeeps) {
    struct Case {
        LineSettings module;
        LineSettings pc;
        bool match;
    };
    // One and a half stop bits and two stop bits count as equal, but one and two do not.
    const Case cases[] = {
        {{9600, 8, Parity::None, StopBits::One}, {9600, 8, Parity::None, StopBits::One}, true},
        {{9600, 8, Parity::None, StopBits::One}, {19200, 8, Parity::None, StopBits::One}, false},
        {{9600, 8, Parity::None, StopBits::One}, {9600, 8, Parity::None, StopBits::Two}, false},
        {{9600, 8, Parity::None, StopBits::OneAndHalf},
         {9600, 8, Parity::None, StopBits::Two},
         true},
        // The pseudo-terminal reports no parity whatever the PC chose.
        {{9600, 8, Parity::Even, StopBits::One}, {9600, 8, Parity::None, StopBits::One}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(linesMatch(c.module, c.pc), c.match)
            << describe(c.module) << " / " << describe(c.pc);
    }
}

const Bytes kReply = GetByteArrForHexString("00 03 02 00 05 45 87", " ");
// Default-constructed settings; the realistic-delay test below uses them as 9600 baud with 10-bit
// characters.
const LineSettings k9600{};

ReplyTiming timing(bool realistic, std::uint32_t delayMs, std::uint32_t splitMs) {
    ReplyTiming t;
    t.realisticDelay = realistic;
    t.replyDelayMs = delayMs;
    t.splitReplyMs = splitMs;
    return t;
}

TEST(ReplyScheduleTest, PlainReplyLeavesAtOnceInOnePiece) {
    // With default timing the whole reply goes out at 0 ms. An empty reply yields no parts, even
    // when a delay is set.
    EXPECT_EQ(scheduleReply(kReply, 8, k9600, {}), (std::vector<ReplyPart>{{0, kReply}}));
    EXPECT_TRUE(scheduleReply({}, 8, k9600, timing(false, 50, 0)).empty());
}

TEST(ReplyScheduleTest, DelayAndSplitGiveTwoHalvesApart) {
    // The 7 bytes are split 3 and 4. The second part is timed from the first part: 50 + 120 = 170.
    const auto parts = scheduleReply(kReply, 8, k9600, timing(false, 50, 120));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], (ReplyPart{50, GetByteArrForHexString("00 03 02", " ")}));
    EXPECT_EQ(parts[1], (ReplyPart{170, GetByteArrForHexString("00 05 45 87", " ")}));
}

TEST(ReplyScheduleTest, RealisticDelayIsTheLineTimeOfRequestAndReplyPlusTurnaround) {
    // 15 characters of 10 bits at 9600 baud: 15.6 ms, rounded up, plus 3 ms.
    EXPECT_EQ(scheduleReply(kReply, 8, k9600, timing(true, 0, 0))[0].afterMs, 19u);
    // At 300 baud: 500 ms, plus 3 ms.
    const LineSettings slow{300, 8, Parity::None, StopBits::One};
    // The configured 10 ms delay is added on top: 500 + 3 + 10 = 513.
    EXPECT_EQ(scheduleReply(kReply, 8, slow, timing(true, 10, 0))[0].afterMs, 513u);
}

}  // namespace
}  // namespace zarvel::sim
