/*
 * Checks that each Framing value yields matching text, a library mode code built by OR-ing one
 * parity, one data-bits and one stop-bits flag, and a per-character bit count, and that the
 * factory framing reads as 8N1.
 */
#include <gtest/gtest.h>

#include "platform/SerialLibrary.h"
#include "serial/Framing.h"

namespace zarvel {
namespace {

using Parity = Framing::Parity;
using StopBits = Framing::StopBits;

TEST(FramingTest, TextModeCodeAndBitsOfEachFraming) {
    struct Case {
        Framing framing;
        std::string_view text;
        int modeCode;
        int bitsPerCharacter;
    };
    // A default Framing reads as 8N1. Counts are start, data, parity and stop bits: 8E2 is 1+8+1+2
    // = 12, and 7O1 is 1+7+1+1 = 10, the same as 8N1.
    const Case cases[] = {
        {{}, "8N1", sio::kParityNone | sio::kDataBits8 | sio::kStopBits1, 10},
        {{8, Parity::Even, StopBits::Two},
         "8E2",
         sio::kParityEven | sio::kDataBits8 | sio::kStopBits2,
         12},
        {{7, Parity::Odd, StopBits::One},
         "7O1",
         sio::kParityOdd | sio::kDataBits7 | sio::kStopBits1,
         10},
        // The library cannot set 1.5 stop bits: a port uses 2, and the line time counts 2.
        {{8, Parity::Odd, StopBits::OneAndHalf},
         "8O1.5",
         sio::kParityOdd | sio::kDataBits8 | sio::kStopBits2,
         12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.framing.text(), c.text);
        // The streamed text names the failing case, since the loop gives no other label.
        EXPECT_EQ(c.framing.modeCode(), c.modeCode) << c.text;
        EXPECT_EQ(bitsPerCharacter(c.framing), c.bitsPerCharacter) << c.text;
    }
}

TEST(FramingTest, TheFactoryFramingFollowsTheModulesFactoryRegisterValues) {
    EXPECT_EQ(kFactoryFraming.text(), "8N1");
}

}  // namespace
}  // namespace zarvel
