// The module's requests as the bytes that go on the line.
#include <gtest/gtest.h>

#include "module/RegisterMap.h"
#include "module/Requests.h"

namespace zarvel::module {
namespace {

TEST(Requests, AreStationFunctionRegisterAndValueSealedWithTheirCrc) {
    EXPECT_EQ(readRequest(0, kRegSerialBaud, 1),
              (Bytes{0x00, 0x03, 0x00, 0x1F, 0x00, 0x01, 0xB4, 0x1D}));
    EXPECT_EQ(GetHEXString(searchProbe()), "00 03 00 00 00 05 84 18");
}

}  // namespace
}  // namespace zarvel::module
