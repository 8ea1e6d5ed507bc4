/*
 * Builds the ConsoleEnvironment that points a frmMain at the fixture's fake serial library,
 * simulated clock and temporary settings file, and creates the window from it.
 */
#include "tests/support/ConsoleFixture.h"

namespace zarvel::testing {

ConsoleFixture::ConsoleFixture() = default;

// The window goes first: its port object holds a timer made by the clock.
ConsoleFixture::~ConsoleFixture() { window.reset(); }

ConsoleEnvironment ConsoleFixture::environment() {
    ConsoleEnvironment env;
    env.serial = &serial;
    env.ticks = &clock;
    env.makeTimer = [this]() -> std::unique_ptr<Timer> { return clock.createTimer(); };
    // Each pump is counted before the test's onPump hook runs.
    env.pumpEvents = [this] {
        ++pumpCount;
        if (onPump) onPump();
    };
    // This is the same file name settings() opens, so values a test stores there are what the
    // window loads.
    env.settingsPath = dir.filePath("zarvel-console.conf");
    env.describePort = describePort;
    return env;
}

QSettings ConsoleFixture::settings() const {
    return QSettings(dir.filePath("zarvel-console.conf"), QSettings::IniFormat);
}

frmMain& ConsoleFixture::load() {
    window = std::make_unique<frmMain>(environment());
    return *window;
}

}  // namespace zarvel::testing
