#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "console/ConsoleEnvironment.h"

class QWidget;

namespace zarvel {

class SerialLibrary;
class TickSource;

// True from start-up until the splash window has brought up the main window; decides whether
// activating the splash runs its timer.
extern bool SplashTimerOn;

// The settings file (platform/PortPaths.h settingsFile()): $XDG_CONFIG_HOME/zarvel-console/
// zarvel-console.conf, by default ~/.config/zarvel-console/zarvel-console.conf.
QString settingsFilePath();

// What the main window is given in the program: the serial library and clock passed in (they
// must outlive the window), Qt timers, the Qt background task, the Qt event loop's single pass and
// the settings file.
ConsoleEnvironment productionEnvironment(SerialLibrary& serial, const TickSource& ticks);

// Creates the main window with makeWindow into `window` unless it exists, and shows it.
// The window's load sequence may wait on a message box while the splash closes; until the window
// is shown, no window may be open, and the program must not take that for its end.
void ShowMainWindow(std::unique_ptr<QWidget>& window,
                    const std::function<std::unique_ptr<QWidget>()>& makeWindow);

}  // namespace zarvel
