// Values read from reply frames: signed tenths, unsigned text, list indexes and the reset echo,
// taken only from the data bytes before the CRC.
#include <gtest/gtest.h>

#include <string>

#include "module/ReplyDecoding.h"

namespace zarvel::module {
namespace {

Bytes sealed(const std::string& hex) { return GetSealedFrame(hex); }

TEST(ReplyDecoding, SignedTenthsAreTwosComplement) {
    const std::pair<const char*, std::int16_t> cases[] = {
        {"00 FD", 253},    {"FF FB", -5},    {"00 00", 0},
        {"80 00", -32768}, {"7F FF", 32767}, {"F8 00", kChannelFaultTenths},
    };
    for (const auto& [pair, tenths] : cases) {
        EXPECT_EQ(signedTenthsAt(sealed(std::string("00 03 02 ") + pair), 0), tenths) << pair;
    }
    const Bytes four = sealed("00 03 08 00 FD FF FB F8 00 80 00");
    EXPECT_EQ(signedTenthsAt(four, 3), -32768);
    EXPECT_EQ(signedTenthsAt(four, 4), std::nullopt);
}

TEST(ReplyDecoding, UnsignedTextAndListIndexComeFromTheFirstRegister) {
    EXPECT_EQ(unsignedTextAt(sealed("00 03 02 FF FF")), "65535");
    EXPECT_EQ(unsignedTextAt(sealed("00 03 02 01 00")), "256");
    EXPECT_EQ(listIndexAt(sealed("00 03 02 01 08")), 8);  // only the low byte counts
}

// Under the random-ID read, 00 03 02 F0 F1 is a CRC-valid frame whose only "data" are its CRC.
TEST(ReplyDecoding, CrcBytesAreNeverValues) {
    const Bytes crcOnly = {0x00, 0x03, 0x02, 0xF0, 0xF1};
    ASSERT_TRUE(CheckCRC(crcOnly, static_cast<int>(crcOnly.size())));
    EXPECT_EQ(unsignedTextAt(crcOnly), std::nullopt);
    EXPECT_EQ(listIndexAt(crcOnly), std::nullopt);
    EXPECT_EQ(signedTenthsAt(crcOnly, 0), std::nullopt);
    // One register of data under a read of four: the second pair would be the CRC.
    const Bytes oneOfFour = sealed("00 03 02 00 FD");
    EXPECT_EQ(signedTenthsAt(oneOfFour, 0), 253);
    EXPECT_EQ(signedTenthsAt(oneOfFour, 1), std::nullopt);
}

TEST(ReplyDecoding, OnlyTheFullEchoOfTheGuardWriteConfirmsTheReset) {
    EXPECT_TRUE(confirmsReset(sealed("00 06 01 09 55 AA")));
    EXPECT_FALSE(confirmsReset(sealed("00 06 01 09 55 AB")));
    EXPECT_FALSE(confirmsReset(sealed("00 06 00 25 55 AA")));  // another register
    // Six bytes whose CRC happens to be 55 AA: no echo came.
    const Bytes sixBytes = {0x00, 0x06, 0x4E, 0x6A, 0x55, 0xAA};
    ASSERT_TRUE(CheckCRC(sixBytes, 6));
    EXPECT_FALSE(confirmsReset(sixBytes));
}

}  // namespace
}  // namespace zarvel::module
