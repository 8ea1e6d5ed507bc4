/*
 * Builds the production pieces the shell hands out: the settings file's path, the environment the
 * main window is given, and the start-up that creates and shows that window. ShowMainWindow turns
 * off quitting on the last window closed only for the span of its call, and puts back the earlier
 * value whether making the window returns or throws.
 */
#include "shell/Module1.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include "platform/DeviceIdentity.h"
#include "platform/PortPaths.h"
#include "platform/QtBackgroundTask.h"
#include "platform/QtTimer.h"

namespace zarvel {

bool SplashTimerOn = false;

QString settingsFilePath() { return QString::fromStdString(settingsFile().string()); }

ConsoleEnvironment productionEnvironment(SerialLibrary& serial, const TickSource& ticks) {
    ConsoleEnvironment env;
    env.serial = &serial;
    env.ticks = &ticks;
    // Each call makes a new timer, owned by the caller.
    env.makeTimer = []() -> std::unique_ptr<Timer> { return std::make_unique<QtTimer>(); };
    env.makeBackgroundTask = []() -> std::unique_ptr<BackgroundTask> {
        return std::make_unique<QtBackgroundTask>();
    };
    env.pumpEvents = [] { QCoreApplication::processEvents(); };
    env.settingsPath = settingsFilePath();
    env.describePort = [](int port) { return QString::fromStdString(describePort(port)); };
    return env;
}

void ShowMainWindow(std::unique_ptr<QWidget>& window,
                    const std::function<std::unique_ptr<QWidget>()>& makeWindow) {
    // Holds the program open while the window is made, and restores the setting however
    // making it ends.
    struct KeepProgramOpen {
        const bool quitOnLastWindowClosed = QGuiApplication::quitOnLastWindowClosed();
        KeepProgramOpen() { QGuiApplication::setQuitOnLastWindowClosed(false); }
        ~KeepProgramOpen() { QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindowClosed); }
    } keepOpen;
    // Only the first call creates the window; a later call shows the existing one again.
    if (!window) window = makeWindow();
    window->show();
}

}  // namespace zarvel
