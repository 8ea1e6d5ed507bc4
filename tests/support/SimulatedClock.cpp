/*
 * Simulated time moves only when advance() is called, and timers tick only inside it. Each timer
 * registers with its clock when created and unregisters when destroyed, so the clock can tell
 * whether a listener destroyed a timer while it was firing. advance() repeatedly fires the enabled
 * timer that falls due earliest up to the target time. A per-timer generation count tells
 * advance() whether a listener restarted that timer's countdown during its tick.
 */
#include "tests/support/SimulatedClock.h"

#include <algorithm>

namespace zarvel::testing {

// Unregistering here is what the membership check in advance() relies on after fire().
SimulatedTimer::~SimulatedTimer() { clock_.forget(this); }

void SimulatedTimer::setEnabled(bool on) {
    if (on && !enabled_) {
        // The interval is clamped to at least 1 ms, so a due time always lies ahead of now and
        // advance() cannot loop forever at one instant; for example interval 0 at now 100 gives
        // due 101. Enabling a timer that is already on does not restart its countdown.
        due_ = clock_.now_ + static_cast<std::uint64_t>(std::max(interval_, 1));
        ++generation_;
    }
    enabled_ = on;
}

void SimulatedTimer::setInterval(int ms) {
    interval_ = ms;
    // While the timer is disabled, the new interval is only stored and takes effect at the next
    // enable.
    if (enabled_) {
        due_ = clock_.now_ + static_cast<std::uint64_t>(std::max(interval_, 1));
        ++generation_;
    }
}

std::unique_ptr<SimulatedTimer> SimulatedClock::createTimer() {
    auto timer = std::make_unique<SimulatedTimer>(*this);
    timers_.push_back(timer.get());
    return timer;
}

void SimulatedClock::forget(SimulatedTimer* timer) { std::erase(timers_, timer); }

// The strict < keeps the earlier vector entry on equal due times, and the vector is in creation
// order.
SimulatedTimer* SimulatedClock::nextDue(std::uint64_t until) const {
    SimulatedTimer* best = nullptr;
    for (SimulatedTimer* t : timers_) {
        if (t->enabled_ && t->due_ <= until && (!best || t->due_ < best->due_)) best = t;
    }
    return best;
}

void SimulatedClock::advance(std::uint64_t ms) {
    const std::uint64_t target = now_ + ms;
    while (SimulatedTimer* timer = nextDue(target)) {
        // now_ moves to the firing time before fire(), so listeners see that time.
        now_ = timer->due_;
        const std::uint64_t generation = timer->generation_;
        timer->fire();
        // A listener may have destroyed the timer (its owner released inside the tick).
        if (std::find(timers_.begin(), timers_.end(), timer) == timers_.end()) continue;
        // A listener that restarted the countdown has set the next due time itself.
        if (timer->enabled_ && timer->generation_ == generation) {
            // The next due time counts from the previous one, not from now. Interval 10, due 10,
            // advance(35): it fires at 10, 20 and 30, then ends at 35.
            timer->due_ += static_cast<std::uint64_t>(std::max(timer->interval_, 1));
        }
    }
    now_ = target;
}

}  // namespace zarvel::testing
