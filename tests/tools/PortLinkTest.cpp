/*
 * Covers how PortLink makes the link the console opens for a COM number, pointing at a device
 * path. The link is removed on destruction only while it is still PortLink's own. An entry already
 * in place, even a dangling one, is refused with a PortLinkError, and so are numbers outside 1 to
 * 100. Each test works under its own PrivateConfigHome.
 */
#include <gtest/gtest.h>

#include "platform/PortPaths.h"
#include "tests/tools/SimTestSupport.h"
#include "tools/sim/PortLink.h"

namespace zarvel::sim {
namespace {

namespace fs = std::filesystem;

TEST(PortLinkTest, MakesTheEntryTheConsoleOpensAndRemovesItAfterwards) {
    testing::PrivateConfigHome home;
    {
        PortLink link(3, "/dev/pts/77");
        EXPECT_EQ(link.path(), home.portEntry(3));
        EXPECT_EQ(fs::read_symlink(home.portEntry(3)), "/dev/pts/77");
        EXPECT_EQ(devicePathForPort(3), home.portEntry(3));
    }
    // symlink_status does not follow the link, so a dangling link would still count as existing
    // here.
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.portEntry(3))));
}

TEST(PortLinkTest, NeverReplacesAnExistingEntryEvenADanglingOne) {
    testing::PrivateConfigHome home;
    fs::create_directories(home.portEntry(4).parent_path());
    fs::create_symlink("/dev/ttyUSB9", home.portEntry(4));  // dangling: the adapter is unplugged
    try {
        PortLink link(4, "/dev/pts/77");
        ADD_FAILURE() << "replaced COM4";
    } catch (const PortLinkError& e) {
        EXPECT_NE(std::string(e.what()).find("already exists"), std::string::npos) << e.what();
    }
    // The throw leaves the old target untouched.
    EXPECT_EQ(fs::read_symlink(home.portEntry(4)), "/dev/ttyUSB9");
}

TEST(PortLinkTest, LeavesAnEntrySomeoneElsePutInItsPlace) {
    testing::PrivateConfigHome home;
    {
        PortLink link(5, "/dev/pts/77");
        fs::remove(home.portEntry(5));
        fs::create_symlink("/dev/ttyUSB0", home.portEntry(5));
    }
    // An entry that replaced the link outlives the PortLink's destruction.
    EXPECT_EQ(fs::read_symlink(home.portEntry(5)), "/dev/ttyUSB0");
}

TEST(PortLinkTest, RefusesNumbersOutside1To100) {
    testing::PrivateConfigHome home;
    for (int n : {0, -1, 101}) EXPECT_THROW(PortLink(n, "/dev/pts/77"), PortLinkError) << n;
    // For a refused number not even the console's folder is created.
    EXPECT_FALSE(fs::exists(home.path() / "zarvel-console"));
}

}  // namespace
}  // namespace zarvel::sim
