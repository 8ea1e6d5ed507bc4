// The window's request text for the module's three functions and the frames it seals into.
#include <gtest/gtest.h>

#include <array>

#include "console/RequestText.h"
#include "module/RegisterMap.h"
#include "module/Requests.h"

namespace zarvel {
namespace {

using namespace module;

TEST(RequestText, ReadsAndWritesAreStationFunctionRegisterAndValueTokens) {
    EXPECT_EQ(requestText(readRequest(0, kRegSerialBaud, 1)), "00 03 00 1F 00 01");
    EXPECT_EQ(requestText(readRequest(0x11, kRegOffset1, 4)), "11 03 01 F4 00 04");
    EXPECT_EQ(requestText(writeRequest(0, kRegResetComm, kResetGuard)), "00 06 01 09 55 AA");
    EXPECT_EQ(requestText(writeRequest(0xFF, kRegFrameId, 0)), "FF 06 00 01 00 00");
}

TEST(RequestText, AMultipleWriteCountsRegistersAndBytes) {
    const std::array<std::uint16_t, 4> offsets = {0x0001, 0xFFFF, 0x007F, 0xFF80};
    EXPECT_EQ(requestText(writeManyRequest(0, kRegOffset1, offsets)),
              "00 10 01 F4 00 04 08 00 01 FF FF 00 7F FF 80");
}

TEST(RequestText, SealedFramesCarryTheCrcLowByteFirst) {
    EXPECT_EQ(GetSealedFrame(requestText(readRequest(0, kRegSerialBaud, 1))),
              (Bytes{0x00, 0x03, 0x00, 0x1F, 0x00, 0x01, 0xB4, 0x1D}));
    EXPECT_EQ(GetSealedFrame(requestText(writeRequest(0, kRegRestart, kRestartGuard))).size(), 8u);
}

// The text is a view of the module's bytes: sealed, it is the very frame the module layer builds.
TEST(RequestText, SealsIntoTheModulesBytes) {
    EXPECT_EQ(writeRequest(0, kRegResetComm, kResetGuard),
              GetSealedFrame(requestText(writeRequest(0, kRegResetComm, kResetGuard))));
    EXPECT_EQ(readRequest(0x11, kRegProbeStart, kProbeQuantity),
              GetSealedFrame(requestText(readRequest(0x11, kRegProbeStart, kProbeQuantity))));
    const std::array<std::uint16_t, 4> offsets = {0x0001, 0xFFFF, 0x007F, 0xFF80};
    EXPECT_EQ(writeManyRequest(0, kRegOffset1, offsets),
              GetSealedFrame(requestText(writeManyRequest(0, kRegOffset1, offsets))));
}

}  // namespace
}  // namespace zarvel
