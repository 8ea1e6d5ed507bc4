/*
 * Checks the shared lookup tables of baud rates, parity, data bits and stop bits: that filling
 * them a second time leaves them as they were, that they hold the library's codes, and that
 * LookupBaudCode maps only listed rates to a code.
 */
#include <gtest/gtest.h>

#include "serial/LineTables.h"

namespace zarvel {
namespace {

TEST(LineTables, FilledOnceWithTheLibraryCodes) {
    InitLineTables();
    // Copied rather than referenced, so the comparisons below would catch a second InitLineTables
    // call that changed the contents.
    const LineTables first = lineTables();
    InitLineTables();
    const LineTables& again = lineTables();
    EXPECT_TRUE(lineTablesFilled());
    EXPECT_EQ(again.baud.names, first.baud.names);
    EXPECT_EQ(again.baud.codes, first.baud.codes);
    EXPECT_EQ(again.parity.codes, first.parity.codes);

    EXPECT_EQ(first.baud.names[11], "7200");
    EXPECT_EQ(first.baud.codes[19], 19);
    EXPECT_EQ(first.parity.names,
              (std::array<std::string, 5>{"None", "Even", "Odd", "Mark", "Space"}));
    EXPECT_EQ(first.parity.codes, (std::array<std::int16_t, 5>{0, 24, 8, 40, 56}));
    EXPECT_EQ(first.dataBits.codes, (std::array<std::int16_t, 4>{0, 1, 2, 3}));
    EXPECT_EQ(first.stopBits.codes, (std::array<std::int16_t, 2>{0, 4}));
}

TEST(LineTables, LookupBaudCode) {
    InitLineTables();
    // Rates absent from the table, zero and negative rates all give -1; 7200 maps to 11, its place
    // in the names table checked above.
    const std::pair<std::int32_t, std::int32_t> cases[] = {{50, 0},      {9600, 12}, {115200, 16},
                                                           {921600, 19}, {7200, 11}, {43000, -1},
                                                           {56000, -1},  {0, -1},    {-9600, -1}};
    for (const auto& [rate, code] : cases) EXPECT_EQ(LookupBaudCode(rate), code) << rate;
}

}  // namespace
}  // namespace zarvel
