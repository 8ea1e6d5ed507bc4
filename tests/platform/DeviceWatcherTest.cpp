// The device watcher against real pseudo-terminals and ports-folder links. Each change is made
// from the watcher's sleep callback, so it happens while the watcher sleeps with its watches set:
// only a notice from the kernel can end that sleep before the bound.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/DeviceWatcher.h"
#include "tests/platform/PortFixtures.h"

namespace zarvel {

// Lets gtest print outcomes by name; the names are indexed by the outcome's value, so they are
// listed in the enumerators' order.
void PrintTo(DeviceWatcher::Outcome outcome, std::ostream* out) {
    static const char* const kNames[] = {"Reached", "TimedOut", "Cancelled"};
    *out << kNames[static_cast<int>(outcome)];
}

namespace {

namespace fs = std::filesystem;
using testing::PseudoTerminal;
using testing::ScopedConfigHome;
using Outcome = DeviceWatcher::Outcome;

// Far beyond any notice's delivery; reached only when the watcher missed the change.
constexpr std::chrono::seconds kBound(10);

// Public: the cases' lambdas use the home and the entry.
class DeviceWatcherTest : public ::testing::Test {
public:
    // The one ports-folder entry every case watches.
    fs::path entry() const { return home.portsFolder() / "COM3"; }
    void relink(const fs::path& target) const {
        // The old entry is removed first, because creating a link where one already exists fails.
        fs::remove(entry());
        fs::create_symlink(target, entry());
    }
    // Runs `change` once, the first time the watcher goes to sleep.
    static void changeWhenAsleep(DeviceWatcher& watcher, std::function<void()> change) {
        // Held through a shared pointer, so every copy of the callback shares one pending change;
        // exchanging it for nullptr before the call makes each later sleep do nothing.
        auto pending = std::make_shared<std::function<void()>>(std::move(change));
        watcher.onSleep([pending] {
            if (*pending) std::exchange(*pending, nullptr)();
        });
    }

    ScopedConfigHome home;
};

TEST_F(DeviceWatcherTest, APresentDeviceNeedsNoWait) {
    PseudoTerminal pty;
    home.linkPort(3, pty.devicePath());
    DeviceWatcher watcher(entry());
    ASSERT_EQ(watcher.problem(), "");
    // Any sleep at all fails the test, so a present device must be reported without waiting, even
    // with a zero bound.
    watcher.onSleep([] { ADD_FAILURE() << "slept although the device is there"; });
    EXPECT_TRUE(watcher.present());
    EXPECT_EQ(watcher.waitUntilPresent(std::chrono::milliseconds(0)), Outcome::Reached);
}

TEST_F(DeviceWatcherTest, WhatIsNotATerminalDeviceIsNotPresent) {
    const fs::path file = home.root() / "not-a-device";
    fs::create_directories(home.portsFolder());
    {
        // Creates an empty plain file to point the entry at.
        std::FILE* f = std::fopen(file.c_str(), "w");
        std::fclose(f);
    }
    const struct {
        const char* name;
        fs::path target;
    } cases[] = {
        {"a plain file", file},
        {"a dangling link", home.root() / "missing"},
        {"a folder", home.root()},
    };
    // The same entry is pointed at each target in turn; none of them is a terminal device, so none
    // counts as present.
    for (const auto& c : cases) {
        relink(c.target);
        EXPECT_FALSE(DeviceWatcher(entry()).present()) << c.name;
    }
    fs::remove(entry());
    EXPECT_FALSE(DeviceWatcher(entry()).present()) << "no entry";
}

// The device appears in four places: a new entry, a new ports folder, a re-pointed entry, or the
// link the entry names reappearing. The wait must end Reached each time, which within the bound
// means a notice about that place woke it.
TEST_F(DeviceWatcherTest, AComingBackIsSeenWhereverItHappens) {
    const struct {
        const char* name;
        std::function<void(DeviceWatcherTest&, std::unique_ptr<PseudoTerminal>&)> before;
        std::function<void(DeviceWatcherTest&, std::unique_ptr<PseudoTerminal>&)> change;
    } cases[] = {
        {"the entry is made in an empty ports folder",
         [](auto& t, auto&) { fs::create_directories(t.home.portsFolder()); },
         [](auto& t, auto& pty) {
             pty = std::make_unique<PseudoTerminal>();
             t.home.linkPort(3, pty->devicePath());
         }},
        {"the ports folder itself is made",
         [](auto& t, auto&) { fs::remove_all(t.home.portsFolder()); },
         [](auto& t, auto& pty) {
             pty = std::make_unique<PseudoTerminal>();
             t.home.linkPort(3, pty->devicePath());
         }},
        {"a dead pseudo-terminal's entry is pointed at a new one",
         [](auto& t, auto&) {
             // Destroyed when the lambda returns, so the entry is left pointing at a vanished
             // pseudo-terminal.
             PseudoTerminal gone;
             t.home.linkPort(3, gone.devicePath());
         },
         [](auto& t, auto& pty) {
             pty = std::make_unique<PseudoTerminal>();
             t.relink(pty->devicePath());
         }},
        {"the link the entry points at comes back, as a by-id link does",
         [](auto& t, auto&) {
             fs::create_directories(t.home.root() / "by-id");
             t.home.linkPort(3, t.home.root() / "by-id" / "adapter");
         },
         [](auto& t, auto& pty) {
             pty = std::make_unique<PseudoTerminal>();
             fs::create_symlink(pty->devicePath(), t.home.root() / "by-id" / "adapter");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PseudoTerminal> pty;
        // Clears what the previous case left behind, so each case starts from its own state.
        fs::remove(entry());
        fs::remove_all(home.root() / "by-id");
        c.before(*this, pty);
        DeviceWatcher watcher(entry());
        ASSERT_FALSE(watcher.present());
        // The pseudo-terminal is stored in `pty`, which is still alive when the check below looks
        // at presence.
        changeWhenAsleep(watcher, [&] { c.change(*this, pty); });
        EXPECT_EQ(watcher.waitUntilPresent(kBound), Outcome::Reached);
        EXPECT_TRUE(watcher.present());
    }
}

// The device vanishes by the pseudo-terminal closing, the entry being removed, or the entry being
// pointed elsewhere; each must end the wait Reached.
TEST_F(DeviceWatcherTest, AGoingAwayIsSeenWhereverItHappens) {
    const struct {
        const char* name;
        std::function<void(DeviceWatcherTest&, PseudoTerminal&)> change;
    } cases[] = {
        // Only /dev/pts changes: the entry still points at the node that vanished.
        {"the pseudo-terminal's program ends", [](auto&, auto& pty) { pty.unplug(); }},
        {"the entry is removed", [](auto& t, auto&) { fs::remove(t.entry()); }},
        {"the entry is pointed elsewhere",
         [](auto& t, auto&) { t.relink(t.home.root() / "missing"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PseudoTerminal pty;
        fs::remove(entry());
        home.linkPort(3, pty.devicePath());
        DeviceWatcher watcher(entry());
        ASSERT_TRUE(watcher.present());
        changeWhenAsleep(watcher, [&] { c.change(*this, pty); });
        EXPECT_EQ(watcher.waitUntilGone(kBound), Outcome::Reached);
    }
}

// With nothing changing, the wait ends at its bound of 20 ms.
TEST_F(DeviceWatcherTest, AWaitEndsAtItsBoundWhenNothingChanges) {
    DeviceWatcher watcher(entry());
    EXPECT_EQ(watcher.waitUntilPresent(std::chrono::milliseconds(20)), Outcome::TimedOut);
}

TEST_F(DeviceWatcherTest, CancelEndsTheWaitAndEveryLaterOne) {
    DeviceWatcher watcher(entry());
    // Cancelling sticks: once cancelled, each later wait of either kind returns Cancelled at once.
    changeWhenAsleep(watcher, [&] { watcher.cancel(); });
    EXPECT_EQ(watcher.waitUntilPresent(), Outcome::Cancelled);
    EXPECT_EQ(watcher.waitUntilPresent(), Outcome::Cancelled);
    EXPECT_EQ(watcher.waitUntilGone(), Outcome::Cancelled);
}

TEST_F(DeviceWatcherTest, CancelFromAnotherThreadWakesTheWait) {
    DeviceWatcher watcher(entry());
    std::thread canceller;
    // The cancelling thread starts while the watcher sleeps and is joined only after the wait has
    // ended, since it uses the watcher.
    changeWhenAsleep(watcher, [&] { canceller = std::thread([&] { watcher.cancel(); }); });
    EXPECT_EQ(watcher.waitUntilPresent(), Outcome::Cancelled);
    canceller.join();
}

}  // namespace
}  // namespace zarvel
