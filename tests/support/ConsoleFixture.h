#pragma once

#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "console/frmMain.h"
#include "tests/support/FakeSerialLibrary.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/SimulatedClock.h"

namespace zarvel::testing {

// A main window on simulated time with the in-memory serial library and a private settings
// file. Set up `serial` (openable ports) and `settings()` before calling load().
struct ConsoleFixture {
    ConsoleFixture();
    ~ConsoleFixture();

    // Creates the window; its load sequence runs now.
    frmMain& load();
    QSettings settings() const;
    ConsoleEnvironment environment();

    QTemporaryDir dir;
    SimulatedClock clock;
    FakeSerialLibrary serial;
    MessageBoxWatcher boxes;
    int pumpCount = 0;
    std::function<void()> onPump;  // runs on every "let pending events run"
    // The port list's tool tips; none when empty.
    std::function<QString(int port)> describePort;
    std::unique_ptr<frmMain> window;
};

}  // namespace zarvel::testing
