/*
 * Checks the frame codec's free functions. GetCRC computes a 16-bit CRC over the first n bytes and
 * hands it back as separate low and high bytes. GetSealedFrame parses spaced hex text and appends
 * that CRC, low byte first. CheckCRC recomputes the CRC over a frame and compares it with the
 * frame's last two bytes. The hex and integer-list parsers throw CodecError for the whole input
 * when any piece is bad, and return no partial result.
 */
#include <gtest/gtest.h>

#include "codec/FrameCodec.h"

namespace zarvel {
namespace {

// Every frame in these tests is written as hex separated by single spaces.
Bytes hex(std::string_view text) { return GetByteArrForHexString(text, " "); }

TEST(GetCRC, PublishedCheckValueOfDigitsOneToNine) {
    const Bytes digits = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39};
    std::uint8_t lo = 0, hi = 0;
    GetCRC(digits, 9, lo, hi);
    EXPECT_EQ(lo, 0x37);
    EXPECT_EQ(hi, 0x4B);
}

TEST(GetCRC, CoveringNoBytesGivesFFFF) {
    // A count of zero or a negative count covers no data, so the result is the register's start
    // value 0xFFFF.
    for (const int nums : {0, -1}) {
        std::uint8_t lo = 0, hi = 0;
        GetCRC(Bytes{0x12}, nums, lo, hi);
        EXPECT_EQ(lo, 0xFF);
        EXPECT_EQ(hi, 0xFF);
    }
}

TEST(GetCRC, RefusesACountBeyondTheData) {
    std::uint8_t lo = 0, hi = 0;
    // A count beyond the data throws instead of reading past it.
    EXPECT_THROW(GetCRC(Bytes{1, 2}, 3, lo, hi), std::out_of_range);
}

struct SealCase {
    const char* request;
    const char* sealed;
};
// Gives failure messages the request text instead of raw bytes.
void PrintTo(const SealCase& c, std::ostream* os) { *os << '"' << c.request << '"'; }

class SealedFrames : public ::testing::TestWithParam<SealCase> {};

TEST_P(SealedFrames, SealAppendsCrcLowThenHigh) {
    EXPECT_EQ(GetHEXString(GetSealedFrame(GetParam().request)), GetParam().sealed);
}

TEST_P(SealedFrames, CheckAcceptsTheFrameAndRejectsAnyChangedByte) {
    const Bytes frame = hex(GetParam().sealed);
    EXPECT_TRUE(CheckCRC(frame, static_cast<int>(frame.size())));
    for (std::size_t i = 0; i < frame.size(); ++i) {
        Bytes changed = frame;
        // Flipping one bit anywhere, including in the two CRC bytes, must make the check fail.
        changed[i] ^= 0x01;
        EXPECT_FALSE(CheckCRC(changed, static_cast<int>(changed.size()))) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, SealedFrames,
    ::testing::Values(SealCase{"00 03 00 1f 00 01", "00 03 00 1F 00 01 B4 1D"},
                      SealCase{"00 03 00 00 00 05", "00 03 00 00 00 05 84 18"},
                      SealCase{"01 03 00 00 00 01", "01 03 00 00 00 01 84 0A"},
                      SealCase{"00 06 00 1f 00 05", "00 06 00 1F 00 05 79 DE"},
                      SealCase{"00 06 00 20 00 08", "00 06 00 20 00 08 88 17"},
                      SealCase{"00 06 00 01 01 2C", "00 06 00 01 01 2C D9 96"},
                      SealCase{"00 06 00 01 00 01", "00 06 00 01 00 01 18 1B"},
                      SealCase{"00 06 00 27 00 64", "00 06 00 27 00 64 39 FB"},
                      SealCase{"00 10 01 F4 00 04 08 00 0A 00 14 FF F6 00 00",
                               "00 10 01 F4 00 04 08 00 0A 00 14 FF F6 00 00 8D 10"}),
    // The request text without spaces: "0003001F0001".
    [](const auto& info) {
        // Builds the test name from the request with its spaces stripped.
        std::string name;
        for (const char* c = info.param.request; *c; ++c) {
            if (*c != ' ') name += *c;
        }
        return name;
    });

TEST(CheckCRC, FramesShorterThanThreeBytesAreNeverValid) {
    const Bytes sealed = hex("00 03 00 1F 00 01 B4 1D");
    // Fewer than three bytes cannot hold a data byte and two CRC bytes.
    for (const int nums : {0, 1, 2}) EXPECT_FALSE(CheckCRC(sealed, nums)) << nums;
}

TEST(CheckCRC, OneByteAndItsCrcIsValid) {
    Bytes frame = {0x41, 0, 0};
    // GetCRC writes straight into the frame's bytes 1 and 2, sealing the single byte at index 0.
    GetCRC(frame, 1, frame[1], frame[2]);
    EXPECT_TRUE(CheckCRC(frame, 3));
}

TEST(CheckCRC, IgnoresBytesBeyondTheCountButNeverReadsPastTheData) {
    Bytes frame = hex("00 03 00 1F 00 01 B4 1D 99 98");
    EXPECT_TRUE(CheckCRC(frame, 8));
    // A count beyond the data yields false here, whereas GetCRC throws.
    EXPECT_FALSE(CheckCRC(hex("00 03 00 1F 00 01 B4 1D"), 9));
}

TEST(GetHEXString, TwoUpperCaseDigitsPerByteSingleSpaces) {
    EXPECT_EQ(GetHEXString({0x00, 0x0A, 0xFF}), "00 0A FF");
    EXPECT_EQ(GetHEXString({0x05}), "05");
    EXPECT_EQ(GetHEXString({}), "");
}

TEST(GetByteArrForHexString, TrimsOuterSpacesAndAcceptsEitherCase) {
    // "00A" parses to 0x0A because leading zeros are allowed, while "1F0" fails below since its
    // value does not fit a byte.
    EXPECT_EQ(hex("  00 03 00 1f  "), (Bytes{0x00, 0x03, 0x00, 0x1F}));
    EXPECT_EQ(hex("7"), Bytes{0x07});
    EXPECT_EQ(GetByteArrForHexString("1f,1F,0A,00A", ","), (Bytes{0x1F, 0x1F, 0x0A, 0x0A}));
}

TEST(GetByteArrForHexString, FailsAsAWholeOnMalformedText) {
    // Only spaces are trimmed, so a trailing tab fails, and so do a doubled separator, a sign, and
    // a 0x prefix.
    for (const char* bad : {"00  03", "1F0", "", "   ", "0G", "-1", "0x1F", "1F\t"}) {
        EXPECT_THROW(hex(bad), CodecError) << '"' << bad << '"';
    }
    EXPECT_THROW(GetSealedFrame("00  03"), CodecError);
    EXPECT_THROW(GetByteArrForHexString("01,,02", ","), CodecError);
}

TEST(InitArrLong, ConvertsEachCommaSeparatedPiece) {
    EXPECT_EQ(initArr_Long("300,600"), (std::vector<std::int32_t>{300, 600}));
    const auto list = initArr_Long("300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200");
    ASSERT_EQ(list.size(), 11u);
    EXPECT_EQ(list[10], 115200);
    // Spaces around a piece are allowed, as are negative numbers, and 2147483647 is the largest
    // value taken.
    EXPECT_EQ(initArr_Long(" 5 , -7,2147483647"), (std::vector<std::int32_t>{5, -7, 2147483647}));
}

TEST(InitArrLong, FailsAsAWholeOnABadPiece) {
    // 2147483648 overflows int32, and an empty piece or a space inside a piece fails the whole
    // list.
    for (const char* bad : {"", "300,,600", "300,", "3O0", "2147483648", "1.5", "300 600"}) {
        EXPECT_THROW(initArr_Long(bad), CodecError) << '"' << bad << '"';
    }
}

}  // namespace
}  // namespace zarvel
