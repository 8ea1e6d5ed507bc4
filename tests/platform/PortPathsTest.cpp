/*
 * Checks the port-path functions inside a ScopedConfigHome. A port without an entry maps to a
 * fixed device range, and an entry in the ports folder overrides that mapping. The folder and
 * settings file sit under XDG_CONFIG_HOME, fall back to HOME/.config when that value is relative,
 * and are empty when neither variable is set.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/PortPaths.h"
#include "tests/platform/PortFixtures.h"

namespace zarvel {
namespace {

using testing::ScopedConfigHome;

TEST(PortPathsTest, PortNumbersWithoutAnEntryReachTheFixedDeviceRanges) {
    ScopedConfigHome home;
    home.portsFolder();  // present but empty
    // Each range holds 32 ports. For example, 33 gives ttyUSB0 (port minus 33) and 65 gives
    // ttyACM0. Ports 97 to 100, and any port outside 1 to 100, give an empty path.
    const struct {
        int port;
        const char* device;
    } cases[] = {
        {1, "/dev/ttyS0"},
        {32, "/dev/ttyS31"},
        {33, "/dev/ttyUSB0"},
        {64, "/dev/ttyUSB31"},
        {65, "/dev/ttyACM0"},
        {96, "/dev/ttyACM31"},
        {97, ""},
        {100, ""},
        {0, ""},
        {-1, ""},
        {101, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(devicePathForPort(c.port), std::filesystem::path(c.device));
    }
}

TEST(PortPathsTest, AnEntryInThePortsFolderWinsAndReachesPortsBeyondTheRanges) {
    ScopedConfigHome home;
    const auto folder = home.portsFolder();
    home.linkPort(5, "/dev/null");
    home.linkPort(98, "/dev/null");
    home.linkPort(7, home.root() / "unplugged");  // dangling: still names the port
    std::ofstream(folder / "COM9") << "not a link";
    home.linkPort(101, "/dev/null");  // beyond COM100: never a port

    // The result is the entry's own path in the folder, not the link target. That is why the
    // dangling COM7 and the regular file COM9 both count.
    EXPECT_EQ(devicePathForPort(5), folder / "COM5");
    EXPECT_EQ(devicePathForPort(98), folder / "COM98");
    EXPECT_EQ(devicePathForPort(7), folder / "COM7");
    EXPECT_EQ(devicePathForPort(9), folder / "COM9");
    // Port 6 has no entry, so it falls back to its range.
    EXPECT_EQ(devicePathForPort(6), std::filesystem::path("/dev/ttyS5"));
    // Port 101 gets no path even though COM101 exists.
    EXPECT_EQ(devicePathForPort(101), std::filesystem::path());
}

TEST(PortPathsTest, TheFolderAndSettingsFileLiveUnderTheConfigHomeAndARelativeOneIsIgnored) {
    ScopedConfigHome home;
    EXPECT_EQ(portsFolder(), home.root() / "zarvel-console" / "ports");
    EXPECT_EQ(settingsFile(), home.root() / "zarvel-console" / "zarvel-console.conf");

    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    // HOME still holds the fixture's root, so the relative value is dropped in favour of
    // HOME/.config.
    EXPECT_EQ(portsFolder(), home.root() / ".config" / "zarvel-console" / "ports");
    EXPECT_EQ(settingsFile(), home.root() / ".config" / "zarvel-console" / "zarvel-console.conf");

    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    EXPECT_EQ(portsFolder(), std::filesystem::path());
    EXPECT_EQ(settingsFile(), std::filesystem::path());
    // With no config home at all, the fixed ranges still resolve. The fixture's destructor later
    // restores both variables.
    EXPECT_EQ(devicePathForPort(33), std::filesystem::path("/dev/ttyUSB0"));
}

}  // namespace
}  // namespace zarvel
