// The one grammar of whole numbers.
#include <gtest/gtest.h>

#include <optional>

#include "platform/WholeNumber.h"

namespace zarvel {
namespace {

struct NumberCase {
    const char* text;
    int base;
    std::optional<std::uint64_t> value;
};

TEST(WholeNumberTest, DigitsAloneAreAWholeNumberAndNothingElseIs) {
    const NumberCase cases[] = {
        {"0", 10, 0},
        {"7", 10, 7},
        {"007", 10, 7},
        {"115200", 10, 115200},
        {"18446744073709551615", 10, UINT64_MAX},
        {"ff", 16, 0xFF},
        {"3A7c", 16, 0x3A7C},
        {"", 10, std::nullopt},
        {" 1", 10, std::nullopt},
        {"1 ", 10, std::nullopt},
        {"+1", 10, std::nullopt},
        {"-1", 10, std::nullopt},
        {"1.0", 10, std::nullopt},
        {"1,000", 10, std::nullopt},
        {"1e3", 10, std::nullopt},
        {"0x10", 16, std::nullopt},
        {"ff", 10, std::nullopt},
        {"fg", 16, std::nullopt},
        {"\xd9\xa3", 10, std::nullopt},      // ARABIC-INDIC DIGIT THREE
        {"\xef\xbc\x93", 10, std::nullopt},  // FULLWIDTH DIGIT THREE
    };
    for (const NumberCase& c : cases) {
        EXPECT_EQ(readWholeNumber(c.text, UINT64_MAX, c.base), c.value) << '"' << c.text << '"';
        EXPECT_EQ(isWholeNumberText(c.text, c.base), c.value.has_value()) << '"' << c.text << '"';
    }
}

TEST(WholeNumberTest, ANumberAboveItsReadersLimitIsStillANumberText) {
    EXPECT_EQ(readWholeNumber("255", 255), 255u);
    EXPECT_EQ(readWholeNumber("256", 255), std::nullopt);
    EXPECT_EQ(readWholeNumber("18446744073709551616"), std::nullopt);
    EXPECT_TRUE(isWholeNumberText("18446744073709551616"));
}

}  // namespace
}  // namespace zarvel
