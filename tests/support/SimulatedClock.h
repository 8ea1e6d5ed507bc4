#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/TickSource.h"
#include "platform/Timer.h"

namespace zarvel::testing {

class SimulatedClock;

// A timer that ticks only when its clock is advanced.
class SimulatedTimer final : public Timer {
public:
    explicit SimulatedTimer(SimulatedClock& clock) : clock_(clock) {}
    ~SimulatedTimer() override;
    SimulatedTimer(const SimulatedTimer&) = delete;
    SimulatedTimer& operator=(const SimulatedTimer&) = delete;

    void setEnabled(bool on) override;
    bool enabled() const override { return enabled_; }
    void setInterval(int ms) override;
    int interval() const override { return interval_; }

private:
    friend class SimulatedClock;
    SimulatedClock& clock_;
    bool enabled_ = false;
    int interval_ = 0;
    std::uint64_t due_ = 0;
    std::uint64_t generation_ = 0;  // changes whenever the countdown restarts
};

// Simulated time: a millisecond clock that moves only in advance(), firing due timers in time
// order (ties in creation order), and a 32-bit tick count that can start anywhere, so that the
// wrap of the count is easy to reach.
class SimulatedClock final : public TickSource {
public:
    explicit SimulatedClock(std::uint32_t tickOffset = 0) : tickOffset_(tickOffset) {}

    // Timers made here must not outlive the clock.
    std::unique_ptr<SimulatedTimer> createTimer();
    void advance(std::uint64_t ms);
    // Advances in steps until pred() holds or maxMs have passed; true if pred() held.
    template <class Pred>
    bool advanceUntil(Pred pred, std::uint64_t maxMs, std::uint64_t stepMs = 1) {
        for (std::uint64_t spent = 0; !pred(); spent += stepMs) {
            if (spent >= maxMs) return false;
            advance(stepMs);
        }
        return true;
    }

    std::uint64_t now() const { return now_; }
    std::uint32_t GetTickCount() const override {
        return static_cast<std::uint32_t>(now_ + tickOffset_);
    }

private:
    friend class SimulatedTimer;
    void forget(SimulatedTimer* timer);
    SimulatedTimer* nextDue(std::uint64_t until) const;

    std::uint64_t now_ = 0;
    std::uint32_t tickOffset_;
    std::vector<SimulatedTimer*> timers_;
};

}  // namespace zarvel::testing
