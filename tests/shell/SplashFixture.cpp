/*
 * Builds a splash on simulated time that records its requests to bring up the main window and to
 * open a web address, instead of carrying them out. settle flushes queued calls and deferred
 * deletions so that tests see what a tick or a close did.
 */
#include "tests/shell/SplashFixture.h"

#include <QCoreApplication>
#include <QEvent>

#include "shell/Module1.h"

namespace zarvel::testing {

SplashFixture::SplashFixture() {
    SplashTimerOn = true;
    SplashEnvironment env;
    env.timer = clock.createTimer();
    env.showMainWindow = [this] {
        ++mainWindowRequests;
        if (onMainWindowRequest) onMainWindowRequest();
    };
    env.openUrl = [this](const QUrl& url) { opened.push_back(url); };
    splash = new frmSplash(std::move(env));
}

// The splash's timer was made by the clock, so the splash goes first.
SplashFixture::~SplashFixture() {
    delete splash.data();
    settle();
}

void SplashFixture::activate() {
    QEvent activation(QEvent::WindowActivate);
    QCoreApplication::sendEvent(splash.data(), &activation);
}

void SplashFixture::advance(std::uint64_t ms) {
    clock.advance(ms);
    settle();
}

void SplashFixture::settle() {
    QCoreApplication::sendPostedEvents();
    // Deferred deletions are not delivered by the plain flush, so they are requested by type to
    // let a closed splash actually go away.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace zarvel::testing
