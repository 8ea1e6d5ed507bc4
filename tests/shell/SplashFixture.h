#pragma once

#include <gtest/gtest.h>

#include <QPointer>
#include <QUrl>
#include <functional>
#include <vector>

#include "shell/frmSplash.h"
#include "tests/support/SimulatedClock.h"

namespace zarvel::testing {

// A splash window on simulated time that records, instead of doing, what it asks for: bringing
// up the main window and opening a web address.
class SplashFixture : public ::testing::Test {
protected:
    SplashFixture();
    ~SplashFixture() override;

    // The window becoming the active one, as the desktop reports it.
    void activate();
    // Moves simulated time on, then lets queued calls and pending deletions run.
    void advance(std::uint64_t ms);
    static void settle();

    SimulatedClock clock;
    int mainWindowRequests = 0;
    std::function<void()> onMainWindowRequest;  // runs after the request is counted
    std::vector<QUrl> opened;
    QPointer<frmSplash> splash;
};

}  // namespace zarvel::testing
