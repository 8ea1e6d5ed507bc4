// Values read from reply frames: register positions, signed tenths, unsigned text, list
// indexes and the reset echo.
#include "module/ReplyDecoding.h"

#include <gtest/gtest.h>

namespace zarvel::module {
namespace {

Bytes frame(std::string_view hex) { return GetByteArrForHexString(hex, " "); }

TEST(ReplyDecoding, RegistersSitAfterAddressFunctionAndByteCount) {
    const Bytes answer = frame("00 03 08 00 FD FF FB F8 00 80 00 12 34");
    EXPECT_EQ(replyRegister(answer, 0), 0x00FD);
    EXPECT_EQ(replyRegister(answer, 3), 0x8000);
    EXPECT_EQ(replyRegister(answer, 4), 0x1234);
    EXPECT_EQ(replyRegister(answer, 5), std::nullopt);
    EXPECT_EQ(replyRegister(frame("00 03 02 01"), 0), std::nullopt);
}

TEST(ReplyDecoding, SignedTenthsAreTwosComplement) {
    const std::pair<const char*, std::int16_t> cases[] = {
        {"00 FD", 253}, {"FF FB", -5}, {"00 00", 0}, {"80 00", -32768}, {"7F FF", 32767},
        {"F8 00", kChannelFaultTenths},
    };
    for (const auto& [pair, tenths] : cases) {
        EXPECT_EQ(signedTenthsAt(frame(std::string("00 03 02 ") + pair), 0), tenths) << pair;
    }
}

TEST(ReplyDecoding, UnsignedTextAndListIndexComeFromTheFirstRegister) {
    EXPECT_EQ(unsignedTextAt(frame("00 03 02 FF FF")), "65535");
    EXPECT_EQ(unsignedTextAt(frame("00 03 02 01 00")), "256");
    EXPECT_EQ(unsignedTextAt(frame("00 03 02 01")), std::nullopt);
    EXPECT_EQ(listIndexAt(frame("00 03 02 01 08")), 8);  // only the low byte counts
    EXPECT_EQ(listIndexAt(frame("00 03 02 00")), std::nullopt);
}

TEST(ReplyDecoding, OnlyTheGuardValueConfirmsTheReset) {
    EXPECT_TRUE(confirmsReset(frame("00 06 01 09 55 AA 00 00")));
    EXPECT_FALSE(confirmsReset(frame("00 06 01 09 55 AB 00 00")));
    EXPECT_FALSE(confirmsReset(frame("00 06 01 09 55")));
}

}  // namespace
}  // namespace zarvel::module
