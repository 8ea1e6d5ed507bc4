// The device watcher on a USB adapter, under umockdev's preload (the test's launcher), which
// shows the program recorded devices (tests/platform/udev/) and lets the test unplug one.
#include <gtest/gtest.h>

#include <functional>

#include "platform/DeviceWatcher.h"
#include "tests/platform/UdevTestbed.h"

namespace zarvel {
namespace {

using testing::kAdapterById;
using testing::kAdapterTty;
using testing::UdevTestbed;

// Watched through its by-id link, as a ports-folder entry reaches it.
TEST(DeviceWatcherUdevTest, AnUnpluggedAdapterIsSeenGone) {
    UdevTestbed testbed;
    ASSERT_EQ(testbed.problem(), "");
    testbed.linkDevice(kAdapterById, "../../ttyUSB0");
    DeviceWatcher watcher(kAdapterById);
    ASSERT_TRUE(watcher.present());
    int sleeps = 0;
    watcher.onSleep([&] {
        ++sleeps;
        if (sleeps == 1) testbed.unplug(kAdapterTty);
    });
    EXPECT_EQ(int(watcher.waitUntilGone(std::chrono::seconds(10))),
              int(DeviceWatcher::Outcome::Reached));
    EXPECT_EQ(sleeps, 1);
    EXPECT_FALSE(watcher.present());
}

// An announcement that touches no file wakes the watcher all the same: udev's monitor is heard,
// not only the folders.
TEST(DeviceWatcherUdevTest, UdevAnnouncementsWakeTheWatcher) {
    UdevTestbed testbed;
    ASSERT_EQ(testbed.problem(), "");
    DeviceWatcher watcher("/dev/ttyUSB0");
    ASSERT_TRUE(watcher.present());
    int sleeps = 0;
    watcher.onSleep([&] {
        ++sleeps;
        if (sleeps == 1) testbed.announce(kAdapterTty, "change");
        if (sleeps == 2) watcher.cancel();  // woken by the announcement, asleep again
    });
    EXPECT_EQ(int(watcher.waitUntilGone(std::chrono::seconds(10))),
              int(DeviceWatcher::Outcome::Cancelled));
    EXPECT_EQ(sleeps, 2);
}

}  // namespace
}  // namespace zarvel
