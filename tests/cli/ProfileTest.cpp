/*
 * Checks readProfile, which turns a JSON profile into an ordered list of setting assignments plus
 * warnings, or into a Failure. A profile may be a flat object or keep its settings under a
 * "settings" key, with values given as numbers or texts. The result follows the settings' print
 * order, not the order in the file. The parameterized suite feeds malformed or out-of-range
 * profiles. It expects each one refused whole with status BadInput and a message that starts with
 * the file name and names the fault.
 */
#include <gtest/gtest.h>

#include "cli/ModuleReport.h"
#include "cli/Profile.h"
#include "tests/cli/CliTestSupport.h"

namespace zarvel::cli {
namespace {

const module::Setting* named(std::string_view name) { return module::findSetting(name); }

// A profile that must be read.
Profile read(const QByteArray& text, const QString& fileName) {
    // std::get throws if readProfile returned a failure, so a refused profile fails the calling
    // test instead of yielding a default Profile.
    return std::get<Profile>(readProfile(text, fileName));
}

TEST(ProfileTest, ReadsWhatDumpWritesAndWritesInPrintOrder) {
    ModuleReport dumped = reportFor({3, "/dev/pts/4", "COM3"}, 9600, Framing{}, 0);
    // Read-only settings get a value too, so the writable-only expectation below proves that
    // reading leaves them out.
    for (const module::Setting& s : module::allSettings()) dumped.values.push_back({&s, 1});
    const Profile profile = read(QByteArray::fromStdString(jsonLine(moduleJson(dumped))), "p.json");

    // Every writable setting, random-id left out, in the order the settings are printed.
    std::vector<SettingValue> expected;
    for (const module::Setting& s : module::allSettings()) {
        if (s.writable) expected.push_back({&s, 1});
    }
    EXPECT_EQ(profile.assignments, expected);
    EXPECT_TRUE(profile.warnings.empty());
}

TEST(ProfileTest, ReadsAPlainObjectOfSettingsWithNumbersOrTexts) {
    const Profile profile = read(R"({"serial-stop-bits": 1.5, "serial-baud": "19200",
        "frame-id": 7, "serial-parity": "even", "random-id": 99, "can-baud": 43000})",
                                 "p.json");
    // The order follows allSettings, not the text: serial-stop-bits comes first in the input yet
    // second to last here, and random-id is left out.
    EXPECT_EQ(profile.assignments, (std::vector<SettingValue>{{named("frame-id"), 7},
                                                              {named("serial-baud"), 6},
                                                              {named("can-baud"), 8},
                                                              {named("serial-stop-bits"), 1},
                                                              {named("serial-parity"), 2}}));
}

TEST(ProfileTest, LeavesOutANullValueWithAWarning) {
    const Profile profile =
        read(R"({"settings": {"serial-parity": null, "frame-id": 2}})", "p.json");
    // In the nested "settings" form, a null drops only that one setting instead of refusing the
    // whole profile.
    EXPECT_EQ(profile.assignments, (std::vector<SettingValue>{{named("frame-id"), 2}}));
    ASSERT_EQ(profile.warnings.size(), 1u);
    EXPECT_NE(profile.warnings[0].find("serial-parity"), std::string::npos);
}

struct BadProfile {
    const char* text;
    const char* mentioned;
};

// Lets gtest print the profile text, not raw struct bytes, when a case fails.
void PrintTo(const BadProfile& c, std::ostream* os) { *os << c.text; }

class ProfileRefusalTest : public ::testing::TestWithParam<BadProfile> {};

TEST_P(ProfileRefusalTest, RefusesTheWholeProfileNamingTheFault) {
    const auto profile = readProfile(GetParam().text, "line.json");
    const Failure* refused = failureIn(profile);
    ASSERT_TRUE(refused) << "accepted";
    EXPECT_EQ(refused->status, ExitStatus::BadInput);
    const std::string message = refused->message;
    // rfind at position 0 returns 0 only when the message begins with "line.json: ".
    EXPECT_EQ(message.rfind("line.json: ", 0), 0u) << message;
    EXPECT_NE(message.find(GetParam().mentioned), std::string::npos) << message;
}

// The cases cover empty text, cut-off JSON, a non-object, two documents, a non-object "settings",
// an unknown name, 65536, negative or fractional ids, a disallowed rate or text, and wrong JSON
// types.
INSTANTIATE_TEST_SUITE_P(
    Faults, ProfileRefusalTest,
    ::testing::Values(BadProfile{"", "JSON"}, BadProfile{"{\"frame-id\": 1", "JSON"},
                      BadProfile{"[1, 2]", "object"}, BadProfile{"{\"a\":1}\n{\"b\":2}", "JSON"},
                      BadProfile{R"({"settings": [1]})", "settings"},
                      BadProfile{R"({"colour": "red"})", "colour"},
                      BadProfile{R"({"frame-id": 65536})", "frame-id"},
                      BadProfile{R"({"frame-id": -1})", "frame-id"},
                      BadProfile{R"({"frame-id": 1.5})", "frame-id"},
                      BadProfile{R"({"serial-baud": 43000})", "serial-baud"},
                      BadProfile{R"({"serial-parity": "mark"})", "serial-parity"},
                      BadProfile{R"({"work-mode": true})", "work-mode"},
                      BadProfile{R"({"settings": {"can-frame-type": [0]}})", "can-frame-type"}),
    [](const ::testing::TestParamInfo<BadProfile>& info) {
        // The index goes in along with the word, so the cases that share "JSON" can still get
        // distinct names.
        return readableName(info.param.mentioned, info.index);
    });

}  // namespace
}  // namespace zarvel::cli
