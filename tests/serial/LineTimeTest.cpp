/*
 * Checks the line-time arithmetic: bits per character, the time a count of characters takes at a
 * baud rate, reply timeouts that add a 50 ms turnaround to the line time and round up, and the
 * first-byte deadline that leaves room for the shortest reply's remaining bytes.
 */
#include <gtest/gtest.h>

#include "serial/LineTime.h"

namespace zarvel {
namespace {

using std::chrono::microseconds;
using Parity = Framing::Parity;
using StopBits = Framing::StopBits;

TEST(LineTime, CountsStartDataParityAndStopBits) {
    EXPECT_EQ(bitsPerCharacter({}), 10);
    EXPECT_EQ(bitsPerCharacter({8, Parity::Even, StopBits::One}), 11);
    EXPECT_EQ(bitsPerCharacter({8, Parity::Even, StopBits::Two}), 12);
    EXPECT_EQ(bitsPerCharacter({7, Parity::None, StopBits::Two}), 10);

    // 15 characters of 10 bits is 150 bits; 150 / 300 s is 500 ms.
    EXPECT_EQ(lineTime(15, 300, {}), microseconds(500'000));  // exact
    EXPECT_EQ(lineTime(1, 9600, {}), microseconds(1042));     // 1041.67, rounded up
    // 8 characters of 11 bits is 88 bits; 88 / 115200 s is 763.9 µs, rounded up to 764.
    EXPECT_EQ(lineTime(8, 115200, {8, Parity::Even, StopBits::One}), microseconds(764));
    EXPECT_EQ(lineTime(0, 9600, {}), microseconds(0));
}

TEST(LineTime, DefaultReplyTimeoutCoversTheLongestExchangeAndTheTurnaround) {
    // The default covers 263 characters: 2630 bits at 9600 baud is 273.96 ms, and 3156 bits at 300
    // baud 8E2 is 10520 ms.
    EXPECT_EQ(defaultReplyTimeoutMs(9600, {}), 324u);                                 // 273.96 + 50
    EXPECT_EQ(defaultReplyTimeoutMs(115200, {}), 73u);                                // 22.83 + 50
    EXPECT_EQ(defaultReplyTimeoutMs(300, {8, Parity::Even, StopBits::Two}), 10570u);  // 10520 + 50
    // The search probe: an 8-byte read and its 15-byte answer.
    EXPECT_EQ(replyTimeoutMs(9600, {}, 8, 15), 74u);  // 23.96 + 50
}

TEST(LineTime, UnroundedMillisecondsAndTheProbesTimeout) {
    EXPECT_DOUBLE_EQ(lineTimeMsUnrounded(8, 9600, {}), 80.0 / 9600 * 1000.0);
    EXPECT_DOUBLE_EQ(lineTimeMsUnrounded(23, 300, {}), 230.0 / 300 * 1000.0);
    // At zero baud the result is exactly 0.0, with no infinity or NaN.
    EXPECT_EQ(lineTimeMsUnrounded(8, 0, {}), 0.0);
    EXPECT_EQ(probeTimeoutMs(9600, {}), 74u);
}

// 4 characters at 300 baud 8N1 take 133.33 ms, at 8E2 they take 160 ms; a timeout that this tail
// time reaches or exceeds gives a deadline of 0.
TEST(LineTime, TheFirstByteDeadlineLeavesTimeForTheRestOfTheShortestReply) {
    // A station's probe at 300 baud 8N1: 550 ms less the 4 bytes after an exception reply's first.
    EXPECT_EQ(firstByteDeadlineMs(550, 300, {}), 417u);                              // 550 - 133.33
    EXPECT_EQ(firstByteDeadlineMs(probeTimeoutMs(9600, {}), 9600, {}), 70u);         // 74 - 4.17
    EXPECT_EQ(firstByteDeadlineMs(100, 300, {8, Parity::Even, StopBits::Two}), 0u);  // 160 > 100
    EXPECT_EQ(firstByteDeadlineMs(160, 300, {8, Parity::Even, StopBits::Two}), 0u);  // exactly
}

}  // namespace
}  // namespace zarvel
