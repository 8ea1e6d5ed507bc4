#pragma once

#include <QTimer>

#include "platform/Timer.h"

namespace zarvel {

// The program's timer: a QTimer ticking on the user-interface thread.
class QtTimer final : public Timer {
public:
    QtTimer();

    void setEnabled(bool on) override;
    bool enabled() const override;
    void setInterval(int ms) override;
    int interval() const override;

private:
    QTimer timer_;
};

}  // namespace zarvel
