/*
 * Checks the module's settings table: each setting's name, register and print position, which
 * settings are writable or serial-side, how user text becomes a register value or a refusal that
 * names the setting, and how register values print back as words or numbers. Parsing and printing
 * are tested against each other as well: every value a writable setting prints must parse back to
 * the same register value, except the one rate the serial side refuses. The search's rate list is
 * checked against the rate table too.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "module/Rates.h"
#include "module/RegisterMap.h"
#include "module/Settings.h"

namespace zarvel::module {
namespace {

// Looks a setting up by name for the cases below, reporting an unknown name as a failure that
// shows the name.
const Setting& setting(std::string_view name) {
    const Setting* s = findSetting(name);
    EXPECT_NE(s, nullptr) << name;
    return *s;
}

TEST(SettingsTest, TableListsTheTenSettingsInPrintOrderWithTheirRegisters) {
    const std::pair<std::string_view, std::uint16_t> expected[] = {
        {"frame-id", kRegFrameId},
        {"serial-baud", kRegSerialBaud},
        {"can-baud", kRegCanBaud},
        {"random-id", kRegRandomId},
        {"serial-stop-bits", kRegSerialStopBits},
        {"serial-parity", kRegSerialParity},
        {"work-mode", kRegWorkMode},
        {"can-reply-timeout", kRegCanReplyTimeout},
        {"can-frame-type", kRegCanFrameType},
        {"can-frame-format", kRegCanFrameFormat},
    };
    // Asserted rather than expected, so the loop below never indexes past either list.
    ASSERT_EQ(allSettings().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(allSettings()[i].name, expected[i].first);
        EXPECT_EQ(allSettings()[i].reg, expected[i].second) << expected[i].first;
    }
    // Lookup matches whole names only: "baud" is part of two names and finds neither.
    EXPECT_EQ(findSetting("baud"), nullptr);
    EXPECT_FALSE(setting("random-id").writable);
    // Collected in table order, so the expected list also fixes the order of the serial-side
    // settings.
    std::vector<std::string_view> serialSide;
    for (const Setting& s : allSettings()) {
        if (isSerialSide(s)) serialSide.push_back(s.name);
    }
    EXPECT_EQ(serialSide,
              (std::vector<std::string_view>{"serial-baud", "serial-stop-bits", "serial-parity"}));
}

// One parse case: a setting's name, the user's text, and the register value that text must give.
struct ParseCase {
    const char* name;
    const char* text;
    std::optional<std::uint16_t> raw;  // empty: refused
};

// Lets a failing case print as name=text instead of raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name << "=" << c.text; }

class SettingsParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SettingsParseTest, TurnsTheUsersValueIntoTheRegisterValue) {
    const ParseCase& c = GetParam();
    std::string error;
    EXPECT_EQ(parseValue(setting(c.name), c.text, &error), c.raw);
    if (!c.raw) {
        // A refusal must also leave a message that contains the setting's name.
        EXPECT_NE(error.find(c.name), std::string::npos) << error;
    }
}

// Rates parse to their index in the rate table: 300 gives 0, 9600 gives 5 and 115200 gives 11,
// while 9601, which is not in the table, is refused. Serial-baud refuses 43000, which can-baud
// takes as index 8. Words are matched without regard to case ("ODD" gives 1), but no spaces are
// trimmed (" 5" and "data " are refused), only plain decimal is read ("0x10" is refused), and
// 65536 is one past the largest register value.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsParseTest,
    ::testing::Values(
        ParseCase{"frame-id", "0", 0}, ParseCase{"frame-id", "65535", 65535},
        ParseCase{"frame-id", "65536", {}}, ParseCase{"frame-id", "-1", {}},
        ParseCase{"frame-id", "0x10", {}}, ParseCase{"frame-id", " 5", {}},
        ParseCase{"frame-id", "", {}}, ParseCase{"can-reply-timeout", "100", 100},
        ParseCase{"serial-baud", "300", 0}, ParseCase{"serial-baud", "9600", 5},
        ParseCase{"serial-baud", "115200", 11}, ParseCase{"serial-baud", "43000", {}},
        ParseCase{"serial-baud", "9601", {}}, ParseCase{"can-baud", "43000", 8},
        ParseCase{"can-baud", "56000", 9}, ParseCase{"serial-stop-bits", "1", 0},
        ParseCase{"serial-stop-bits", "1.5", 1}, ParseCase{"serial-stop-bits", "2", 2},
        ParseCase{"serial-stop-bits", "3", {}}, ParseCase{"serial-parity", "even", 2},
        ParseCase{"serial-parity", "ODD", 1}, ParseCase{"serial-parity", "mark", {}},
        ParseCase{"work-mode", "transparent", 1}, ParseCase{"work-mode", "modbus-rtu", 0},
        ParseCase{"can-frame-type", "extended", 1}, ParseCase{"can-frame-format", "remote", 1},
        ParseCase{"can-frame-format", "data ", {}}, ParseCase{"random-id", "5", {}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) {
        // Test names may hold only letters, digits and underscores, so every other character
        // becomes '_'; the index keeps names unique, since different texts can end up the same
        // once replaced.
        std::string name = std::string(info.param.name) + "_" + info.param.text;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name + "_" + std::to_string(info.index);
    });

TEST(SettingsTest, RefusalsSayWhatTheSettingTakes) {
    std::string error;
    // The serial-baud refusal must list the rates it takes and mention the PC serial port, so a
    // user can see why 43000 is turned down.
    parseValue(setting("serial-baud"), "43000", &error);
    EXPECT_NE(error.find("115200"), std::string::npos) << error;
    EXPECT_NE(error.find("PC serial port"), std::string::npos) << error;
    parseValue(setting("serial-parity"), "mark", &error);
    EXPECT_NE(error.find("none, odd, even"), std::string::npos) << error;
    parseValue(setting("random-id"), "1", &error);
    EXPECT_NE(error.find("read-only"), std::string::npos) << error;
}

TEST(SettingsTest, PrintsRegisterValuesAsWordsAndNumbersAndNothingOutsideTheList) {
    // Printing reads the rate table directly: serial-baud's index 8 prints "43000" even though
    // parsing it on that setting is refused, and index 12, one past the last rate, prints nothing.
    EXPECT_EQ(valueText(setting("serial-baud"), 8), "43000");
    EXPECT_EQ(valueText(setting("can-baud"), 11), "115200");
    EXPECT_EQ(valueText(setting("serial-baud"), 12), std::nullopt);
    EXPECT_EQ(valueText(setting("serial-stop-bits"), 1), "1.5");
    EXPECT_EQ(valueText(setting("serial-parity"), 3), std::nullopt);
    EXPECT_EQ(valueText(setting("work-mode"), 1), "transparent");
    // A numeric setting prints its raw value, whatever it is.
    EXPECT_EQ(valueText(setting("random-id"), 65535), "65535");

    EXPECT_EQ(numericValue(setting("serial-baud"), 5), 9600);
    EXPECT_EQ(numericValue(setting("serial-baud"), 12), std::nullopt);
    EXPECT_EQ(numericValue(setting("frame-id"), 7), 7);
    // Word settings such as parity have no numeric value, and stop-bits does not count as numeric
    // because of "1.5".
    EXPECT_EQ(numericValue(setting("serial-parity"), 1), std::nullopt);
    EXPECT_TRUE(isNumeric(setting("can-reply-timeout")));
    EXPECT_FALSE(isNumeric(setting("serial-stop-bits")));
}

TEST(SettingsTest, EveryPrintedValueParsesBackToItsRegisterValue) {
    for (const Setting& s : allSettings()) {
        // Read-only settings cannot be parsed at all, so there is nothing to round-trip.
        if (!s.writable) continue;
        // The raw values cover the first, a middle and the last rate index (11) plus the largest
        // register value, which only the numeric settings print.
        for (std::uint16_t raw : {0, 1, 2, 5, 8, 11, 65535}) {
            const auto text = valueText(s, raw);
            // Values that print nothing are skipped, and so is the refused rate: serial-baud's raw
            // 8 prints "43000", which its own parse refuses.
            if (!text || (s.refusedRate && *text == std::to_string(*s.refusedRate))) continue;
            EXPECT_EQ(parseValue(s, *text), raw) << s.name << " " << *text;
        }
    }
}

// The search's rate list is the rate table without the rate a PC port cannot make.
TEST(SearchRateList, IsTheRateTableWithoutTheUnusableRate) {
    // Eleven rates: the twelve-entry rate table without 43000.
    EXPECT_EQ(searchRateList(), "300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200");
}

}  // namespace
}  // namespace zarvel::module
