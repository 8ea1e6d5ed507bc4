#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "platform/EventPump.h"

namespace zarvel {

class BackgroundTask;
class SerialLibrary;
class TickSource;
class Timer;

// What the main window is given from outside, so that it runs on Qt and termios in the program
// and on simulated time with the in-memory serial library in tests.
struct ConsoleEnvironment {
    SerialLibrary* serial = nullptr;
    const TickSource* ticks = nullptr;
    std::function<std::unique_ptr<Timer>()> makeTimer;
    // The task on which a port on a serial device server connects, so that the window goes on
    // meanwhile. Left empty, such a port opens as a local one does, the window waiting for it.
    std::function<std::unique_ptr<BackgroundTask>()> makeBackgroundTask;
    EventPump pumpEvents;
    // The settings file (an INI file with the section "Config").
    QString settingsPath;
    // The tool tip of the port list's entry for a port number (1 = COM1): the device it opens, or
    // the address of a port on a serial device server. Left empty, the entries have none.
    std::function<QString(int port)> describePort;
};

}  // namespace zarvel
