// The one grammar of whole numbers, and the port names built on it.
#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "platform/PortPaths.h"
#include "platform/WholeNumber.h"

namespace zarvel {
namespace {

// One parse case. value is nullopt when the text must be refused.
struct NumberCase {
    const char* text;
    int base;
    std::optional<std::uint64_t> value;
};

// Only plain ASCII digits in the given base are accepted. Signs, spaces, separators, exponents, a
// 0x prefix and non-ASCII digits are all refused.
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
    // readWholeNumber and isWholeNumberText must agree on every case when the limit is the full
    // 64-bit range.
    for (const NumberCase& c : cases) {
        EXPECT_EQ(readWholeNumber(c.text, UINT64_MAX, c.base), c.value) << '"' << c.text << '"';
        EXPECT_EQ(isWholeNumberText(c.text, c.base), c.value.has_value()) << '"' << c.text << '"';
    }
}

// The second argument is an inclusive upper limit, so 255 is read and 256 is refused.
TEST(WholeNumberTest, ANumberAboveItsReadersLimitIsStillANumberText) {
    EXPECT_EQ(readWholeNumber("255", 255), 255u);
    EXPECT_EQ(readWholeNumber("256", 255), std::nullopt);
    // One more than UINT64_MAX cannot be read, yet its text is still a valid whole number. Range
    // and grammar are checked separately.
    EXPECT_EQ(readWholeNumber("18446744073709551616"), std::nullopt);
    EXPECT_TRUE(isWholeNumberText("18446744073709551616"));
}

// asWritten is the result with PortNameLetters::AsWritten, and anyCase the result with
// PortNameLetters::AnyCase.
struct PortNameCase {
    const char* text;
    std::optional<int> asWritten;
    std::optional<int> anyCase;
};

// The name is "COM" followed by a whole number that fits in an int. Only AnyCase accepts lower- or
// mixed-case letters.
TEST(PortNameTest, IsComAndAWholeNumber) {
    const PortNameCase cases[] = {
        {"COM3", 3, 3},
        {"COM100", 100, 100},
        {"COM03", 3, 3},
        {"COM0", 0, 0},  // the range of port numbers is the caller's
        {"COM2147483647", INT_MAX, INT_MAX},
        {"COM2147483648", std::nullopt, std::nullopt},
        {"com3", std::nullopt, 3},
        {"Com3", std::nullopt, 3},
        {"COM", std::nullopt, std::nullopt},
        {"COM 3", std::nullopt, std::nullopt},
        {"COM+3", std::nullopt, std::nullopt},
        {"COM-3", std::nullopt, std::nullopt},
        {"COM3 ", std::nullopt, std::nullopt},
        {"COM3a", std::nullopt, std::nullopt},
        {"COM\xd9\xa3", std::nullopt, std::nullopt},
        {"CON3", std::nullopt, std::nullopt},
        {"3", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const PortNameCase& c : cases) {
        EXPECT_EQ(portNumberOfName(c.text, PortNameLetters::AsWritten), c.asWritten) << c.text;
        EXPECT_EQ(portNumberOfName(c.text, PortNameLetters::AnyCase), c.anyCase) << c.text;
    }
}

// portName and portNumberOfName must be inverses over the whole fixed range of port numbers.
TEST(PortNameTest, EveryPortsNameReadsBackAsItsNumber) {
    for (int port = kLowestPortNumber; port <= kHighestPortNumber; ++port) {
        EXPECT_EQ(portNumberOfName(portName(port), PortNameLetters::AsWritten), port);
    }
}

}  // namespace
}  // namespace zarvel
