/*
 * Tests Event and the simulated timers. Events run their listeners in the order they were
 * connected and pass arguments by reference. A Subscription removes its listener when it is reset
 * or destroyed, and may outlive its event. Listeners may release the event, or later listeners, in
 * the middle of a raise. The simulated clock fires timers in time order as it advances, and its
 * 32-bit tick count wraps.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Event.h"
#include "tests/support/SimulatedClock.h"

namespace zarvel {
namespace {

TEST(Event, ListenersRunInRegistrationOrderAndSeeReferenceArguments) {
    Event<std::vector<int>&, bool&> event;
    std::string order;
    // The listeners get the caller's own objects, so their changes are seen after raise returns.
    auto a = event.connect([&](std::vector<int>& data, bool&) {
        order += 'a';
        data.push_back(1);
    });
    auto b = event.connect([&](std::vector<int>&, bool& flag) {
        order += 'b';
        flag = true;
    });
    std::vector<int> data;
    bool flag = false;
    event.raise(data, flag);
    EXPECT_EQ(order, "ab");
    EXPECT_EQ(data, std::vector<int>{1});
    EXPECT_TRUE(flag);
}

TEST(Event, ASubscriptionEndsItsListenerAndMayOutliveTheEvent) {
    Subscription kept;
    int calls = 0;
    {
        Event<> event;
        kept = event.connect([&] { ++calls; });
        event.raise();
        {
            // The subscription is destroyed at once, so its listener never runs and no raise adds
            // 100.
            auto temporary = event.connect([&] { calls += 100; });
        }
        event.raise();
        kept.reset();
        event.raise();
        EXPECT_EQ(event.listenerCount(), 0u);
    }
    // Two calls: the two raises before `kept` was reset.
    EXPECT_EQ(calls, 2);
    auto dangling = std::make_unique<Event<>>();
    kept = dangling->connect([] {});
    dangling.reset();
    // Resetting a subscription after its event is gone must still be harmless.
    kept.reset();  // the event is gone: nothing to do, nothing touched
}

TEST(Event, AListenerMayReleaseTheEventsOwnerOrLaterListenersWhileItIsRaised) {
    struct Owner {
        Event<> done;
    };
    auto owner = std::make_unique<Owner>();
    Subscription later;
    int laterCalls = 0;
    // During the raise, this listener drops the second subscription and destroys the event itself.
    auto first = owner->done.connect([&] {
        later.reset();
        owner.reset();  // releases the event being raised
    });
    later = owner->done.connect([&] { ++laterCalls; });
    owner->done.raise();
    EXPECT_EQ(owner, nullptr);
    // The dropped listener does not run, even though it was connected when the raise began.
    EXPECT_EQ(laterCalls, 0);
}

using testing::SimulatedClock;

TEST(SimulatedTimer, TicksAtItsIntervalAndRestartsItsCountdownOnANewInterval) {
    SimulatedClock clock;
    auto timer = clock.createTimer();
    std::vector<std::uint64_t> ticks;
    auto sub = timer->addListener([&] { ticks.push_back(clock.now()); });
    timer->setInterval(50);
    timer->setEnabled(true);
    // Ticks at 50 and 100; at 150, after the next 30, comes the third.
    clock.advance(120);
    timer->setEnabled(true);  // already on: changes nothing
    clock.advance(30);
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{50, 100, 150}));
    // A new interval counts from the present time, so after 150 the next tick is at 250.
    timer->setInterval(100);  // restarts the countdown from 150
    clock.advance(100);
    EXPECT_EQ(ticks.back(), 250u);
    // Restarting at 250 moves the next tick to 350: 99 later nothing has fired, 1 more and it
    // does.
    timer->restart();
    clock.advance(99);
    EXPECT_EQ(ticks.back(), 250u);
    clock.advance(1);
    EXPECT_EQ(ticks.back(), 350u);
}

TEST(SimulatedTimer, EveryListenerOfATickRunsEvenAfterOneDisablesTheTimer) {
    SimulatedClock clock;
    auto timer = clock.createTimer();
    std::string order;
    auto first = timer->addListener([&] {
        order += '1';
        timer->setEnabled(false);
    });
    auto second = timer->addListener([&] {
        order += '2';
        timer->setInterval(10);
        timer->setEnabled(true);
    });
    timer->setInterval(300);
    timer->setEnabled(true);
    // At 300 the first listener turns the timer off and the second turns it back on with interval
    // 10, giving further ticks at 310 and 320.
    clock.advance(320);
    EXPECT_EQ(order, "121212");  // at 300, then 310 and 320 on the interval the second one set
}

TEST(SimulatedClock, FiresTimersInTimeOrderAndSurvivesATimerDestroyedInItsOwnTick) {
    // Starting 16 below the 32-bit limit, so advancing by 100 passes it.
    SimulatedClock clock(0xFFFFFFF0u);
    auto slow = clock.createTimer();
    auto fast = clock.createTimer();
    std::string order;
    auto s = slow->addListener([&] { order += 's'; });
    auto f = fast->addListener([&] {
        order += 'f';
        // The third entry is fast's tick at 40, so the timer is destroyed inside its own tick.
        if (order.size() == 3) fast.reset();
    });
    slow->setInterval(30);
    fast->setInterval(20);
    slow->setEnabled(true);
    fast->setEnabled(true);
    clock.advance(100);
    EXPECT_EQ(order, "fsfss");                     // 20 f, 30 s, 40 f (destroyed), 60 s, 90 s
    // 0xFFFFFFF0 plus 100 (0x64) is 0x100000054, which wraps to 0x54 in 32 bits.
    EXPECT_EQ(clock.GetTickCount(), 0x00000054u);  // the 32-bit count wrapped
}

}  // namespace
}  // namespace zarvel
