#include "platform/QtTimer.h"

namespace zarvel {

QtTimer::QtTimer() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { fire(); });
}

void QtTimer::setEnabled(bool on) {
    if (on && !timer_.isActive()) {
        timer_.start();
    } else if (!on) {
        timer_.stop();
    }
}

bool QtTimer::enabled() const { return timer_.isActive(); }

void QtTimer::setInterval(int ms) {
    // QTimer restarts an active timer with the new interval, as the Timer contract asks.
    timer_.setInterval(ms);
}

int QtTimer::interval() const { return timer_.interval(); }

}  // namespace zarvel
