#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "console/frmMain.h"
#include "platform/RoutingSerialLibrary.h"
#include "platform/TickSource.h"
#include "tests/support/MessageBoxWatcher.h"

namespace zarvel::testing {

// End-to-end fixture: a private configuration home (ports folder and settings), the module
// simulator serving a pseudo-terminal as a COM entry there, and the real main window on the
// programs' serial library (local devices and serial device servers), Qt timers and the machine's
// clock. Waits are deadlines only.
class LiveConsoleTest : public ::testing::Test {
protected:
    static constexpr int kStartDeadlineMs = 20000;

    void SetUp() override;
    void TearDown() override;

    // Starts zarvel-sim as COM `com` (0: with no ports-folder entry) with the given further
    // options and waits until it serves; simulatorDevice is then its pseudo-terminal.
    void startSimulator(int com, const QStringList& options);
    // Creates the window on `library` (by default `serial`); its load lists the ports and restores
    // the stored choices.
    void openWindow(SerialLibrary* library = nullptr);

    QString settingsPath() const;
    QString log() const;
    // What the simulator has printed so far, for failure messages.
    std::string simulatorOutput();

    QTemporaryDir home;
    QProcess simulator;
    QString simulatorDevice;
    RoutingSerialLibrary serial;
    SteadyTickSource ticks;
    MessageBoxWatcher boxes;
    std::unique_ptr<frmMain> window;

private:
    QByteArray savedConfigHome_;
};

}  // namespace zarvel::testing
