#pragma once

#include "platform/Event.h"

namespace zarvel {

// A window-toolkit style timer: an on/off switch, an interval in milliseconds, and a tick
// delivered to every listener in registration order while it is on.
//
// Semantics shared by every implementation:
// - setEnabled(true) on a disabled timer starts a fresh countdown of interval(); on an enabled
//   timer it changes nothing. setEnabled(false) stops it.
// - setInterval() on an enabled timer restarts the countdown with the new interval.
// - After a tick the timer keeps running with the same interval unless a listener changed it.
// - All listeners of one tick are called even if an earlier one disabled the timer.
class Timer {
public:
    virtual ~Timer() = default;

    virtual void setEnabled(bool on) = 0;
    virtual bool enabled() const = 0;
    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;

    [[nodiscard]] Subscription addListener(std::function<void()> fn) {
        return tick.connect(std::move(fn));
    }

    // Disables and re-enables the timer, so that its full interval counts anew from now.
    void restart() {
        setEnabled(false);
        setEnabled(true);
    }

protected:
    // Implementations call this on every tick.
    void fire() { tick.raise(); }

private:
    Event<> tick;
};

}  // namespace zarvel
