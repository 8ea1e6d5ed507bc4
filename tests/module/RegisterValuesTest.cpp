/*
 * Checks the conversions between register values and text. Values are written as two-digit or word
 * hex. Box text is read as a decimal number, either as a whole value or in tenths. Both readings
 * round halves to even and refuse out-of-range results. Tenths are printed in their shortest
 * single-precision form. Each test is a table of inputs and exact expected results, so a changed
 * rounding or range rule shows up as a named failing case.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "module/RegisterValues.h"

namespace zarvel::module {
namespace {

// Only the low 8 bits of the 32-bit two's complement are shown. For example, 300 is 0x12C, giving
// "2C"; -1 is 0xFFFFFFFF, giving "FF"; and INT32_MIN is 0x80000000, giving "00".
TEST(TwoDigitForm, IsTheLowByteOfTheTwosComplement) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "00"},   {5, "05"},  {11, "0B"},   {255, "FF"},       {256, "00"},
        {300, "2C"}, {-1, "FF"}, {-256, "00"}, {INT32_MIN, "00"}, {INT32_MAX, "FF"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(twoDigitForm(value), text) << value;
    // A 16-bit value becomes its high and low bytes, separated by a space.
    EXPECT_EQ(wordTokens(0x01F4), "01 F4");
    EXPECT_EQ(wordTokens(0xAA55), "AA 55");
}

// An empty optional means the text is refused for that reading.
struct ParseCase {
    const char* text;
    std::optional<std::int32_t> whole;
    std::optional<std::int32_t> tenths;
};

// Whole readings must fit in int32, while tenths readings must fit in -32768..32767: 65536 is a
// valid whole value but 655360 tenths is not. Halves are decimal halves: "0.35" is 3.5 tenths,
// which rounds to the even 4. "3276.75" is 32767.5 tenths, which rounds to 32768 and so is
// refused. Leading zeros and surrounding spaces are accepted.
TEST(ParseNumbers, ReadDecimalTextAndRoundHalvesToEven) {
    const ParseCase cases[] = {
        {"300", 300, 3000},
        {" 12.5 ", 12, 125},
        {"+7", 7, 70},
        {"-1", -1, -10},
        {"0.5", 0, 5},
        {"1.5", 2, 15},
        {"2.5", 2, 25},
        {"-2.5", -2, -25},
        {"2.5000001", 3, 25},
        {"12.7", 13, 127},
        {"-12.8", -13, -128},
        {"-0.5", 0, -5},
        {"0.25", 0, 2},  // tenths: exactly half, to the even 2
        {"0.75", 1, 8},  // tenths: exactly half, to the even 8
        {"0.35", 0, 4},  // the decimal half, not the nearest binary fraction below it
        {"0.251", 0, 3},
        {".5", 0, 5},
        {"5.", 5, 50},
        {"65536", 65536, std::nullopt},
        {"2147483647", 2147483647, std::nullopt},
        {"-2147483648", INT32_MIN, std::nullopt},
        {"2147483647.4", 2147483647, std::nullopt},
        {"2147483647.5", std::nullopt, std::nullopt},  // rounds past the 32-bit range
        {"2147483648", std::nullopt, std::nullopt},
        {"99999999999999999999", std::nullopt, std::nullopt},
        {"3276.7", 3277, 32767},
        {"3276.75", 3277, std::nullopt},  // 32767.5 rounds to the even 32768
        {"-3276.8", -3277, -32768},
        {"-3276.85", -3277, -32768},  // -32768.5 rounds to the even -32768
        {"-3276.86", -3277, std::nullopt},
        {"0000000000000000000001.5", 2, 15},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(boxWholeNumber(c.text), c.whole) << '"' << c.text << '"';
        EXPECT_EQ(boxTenths(c.text), c.tenths) << '"' << c.text << '"';
    }
}

// Refused texts include empty text, a lone sign or point, grouping separators, exponents, hex,
// doubled signs, and digits outside ASCII. All of them fail both readings.
TEST(ParseNumbers, RefuseTextsThatAreNotOneDecimalNumber) {
    for (const char* text : {"", " ", ".", "-", "+", "abc", "12a", "1,000", "1 000", "1.2.3", "1e3",
                             "0x10", "--1", "٣", "１２"}) {
        EXPECT_EQ(boxWholeNumber(text), std::nullopt) << '"' << text << '"';
        EXPECT_EQ(boxTenths(text), std::nullopt) << '"' << text << '"';
    }
}

// The value is divided by ten and printed without a trailing ".0" or an exponent. For example, 253
// gives "25.3", 250 gives "25" and -5 gives "-0.5".
TEST(TenthsText, IsTheShortestSinglePrecisionFormWithoutExponent) {
    const std::pair<float, const char*> cases[] = {
        {253, "25.3"},     {250, "25"}, {-5, "-0.5"},      {0, "0"},      {-32768, "-3276.8"},
        {32767, "3276.7"}, {1, "0.1"},  {-2048, "-204.8"}, {127, "12.7"}, {-128, "-12.8"},
        {10, "1"},         {-10, "-1"}, {3, "0.3"},
    };
    for (const auto& [tenths, text] : cases) EXPECT_EQ(tenthsText(tenths), text) << tenths;
}

}  // namespace
}  // namespace zarvel::module
