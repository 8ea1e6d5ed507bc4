/*
 * Runs each end-to-end test against a private configuration home: SetUp points XDG_CONFIG_HOME at
 * the temporary folder and TearDown restores it, so the settings and ports folder the window reads
 * belong to the test alone. A test starts the simulator, which names its pseudo-terminal on its
 * first output line, and then opens the window on an environment built from the fixture's serial
 * library, tick source and Qt timers. TearDown destroys the window before ending the simulator,
 * and the window's monitor text is the log that assertions read.
 */
#include "tests/support/LiveConsoleTest.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <filesystem>

#include "platform/DeviceIdentity.h"
#include "platform/QtBackgroundTask.h"
#include "platform/QtTimer.h"
#include "serial/cComm.h"

namespace zarvel::testing {

void LiveConsoleTest::SetUp() {
    // The simulator serves a pseudo-terminal, so without the multiplexer the test is skipped
    // rather than failed.
    if (!std::filesystem::exists("/dev/ptmx")) GTEST_SKIP() << "no pseudo-terminals here";
    ASSERT_TRUE(home.isValid());
    // A null result means the variable was unset, which TearDown tells apart from a set but empty
    // value.
    savedConfigHome_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
}

void LiveConsoleTest::TearDown() {
    window.reset();
    if (simulator.state() != QProcess::NotRunning) {
        simulator.terminate();
        simulator.waitForFinished(kStartDeadlineMs);
    }
    if (savedConfigHome_.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", savedConfigHome_);
    }
}

void LiveConsoleTest::startSimulator(int com, const QStringList& options) {
    simulator.setProgram(QString::fromUtf8(ZARVEL_SIM_PATH));
    // For example, com 3 with options {"--x"} gives the arguments --com 3 --x, while com 0 passes
    // only the options.
    simulator.setArguments((com > 0 ? QStringList{"--com", QString::number(com)} : QStringList{}) +
                           options);
    simulator.start();
    ASSERT_TRUE(simulator.waitForStarted(kStartDeadlineMs));
    // The first line names the device once the module is ready and its COM entry exists.
    ASSERT_TRUE(QTest::qWaitFor([&] { return simulator.canReadLine(); }, kStartDeadlineMs))
        << simulator.readAllStandardError().toStdString();
    simulatorDevice = QString::fromLocal8Bit(simulator.readLine()).trimmed();
}

void LiveConsoleTest::openWindow(SerialLibrary* library) {
    ConsoleEnvironment env;
    // A null library falls back to the fixture's routing library.
    env.serial = library ? library : &serial;
    env.ticks = &ticks;
    env.makeTimer = [] { return std::make_unique<QtTimer>(); };
    env.makeBackgroundTask = [] { return std::make_unique<QtBackgroundTask>(); };
    env.pumpEvents = [] { QCoreApplication::processEvents(); };
    env.settingsPath = settingsPath();
    env.describePort = [](int port) { return QString::fromStdString(describePort(port)); };
    window = std::make_unique<frmMain>(env);
}

QString LiveConsoleTest::settingsPath() const {
    return home.filePath(QStringLiteral("zarvel-console.conf"));
}

QString LiveConsoleTest::log() const { return window->txtMonitor->toPlainText(); }

std::string LiveConsoleTest::simulatorOutput() {
    return simulator.readAllStandardOutput().toStdString();
}

}  // namespace zarvel::testing
