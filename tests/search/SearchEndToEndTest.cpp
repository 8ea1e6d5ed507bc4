// The real main window on the termios serial library, real timers and the real clock searching
// for the module simulator, which answers only at its own rate (9600 baud) on COM3.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QComboBox>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "console/frmMain.h"
#include "platform/QtTimer.h"
#include "platform/TermiosSerialLibrary.h"
#include "platform/TickSource.h"
#include "serial/cComm.h"
#include "tests/support/MessageBoxWatcher.h"

namespace zarvel {
namespace {

namespace fs = std::filesystem;

constexpr int kSimulatorCom = 3;
// Deadlines only: every wait ends as soon as its condition holds.
constexpr int kStartDeadlineMs = 20000;
constexpr int kSearchDeadlineMs = 60000;

class SearchEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/dev/ptmx")) GTEST_SKIP() << "no pseudo-terminals here";
        ASSERT_TRUE(home.isValid());
        savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());

        // Every other port the search walks leads nowhere, so it fails at once instead of
        // probing whatever serial devices this machine has.
        const fs::path ports = fs::path(home.path().toStdString()) / "zarvel-console" / "ports";
        fs::create_directories(ports);
        for (int port = 1; port <= 16; ++port) {
            if (port == kSimulatorCom) continue;
            fs::create_symlink("/nonexistent/zarvel-port", ports / ("COM" + std::to_string(port)));
        }

        simulator.setProgram(QString::fromUtf8(ZARVEL_SIM_PATH));
        simulator.setArguments(
            {"--com", QString::number(kSimulatorCom), "--baud", "9600", "--strict"});
        simulator.start();
        ASSERT_TRUE(simulator.waitForStarted(kStartDeadlineMs));
        // The first line names the device once the module is ready and its COM entry exists.
        ASSERT_TRUE(QTest::qWaitFor([&] { return simulator.canReadLine(); }, kStartDeadlineMs))
            << simulator.readAllStandardError().toStdString();
        simulator.readLine();

        ConsoleEnvironment env;
        env.serial = &serial;
        env.ticks = &ticks;
        env.makeTimer = [] { return std::make_unique<QtTimer>(); };
        env.pumpEvents = [] { QCoreApplication::processEvents(); };
        env.settingsPath = home.filePath(QStringLiteral("zarvel-console.conf"));
        window = std::make_unique<frmMain>(env);
    }

    void TearDown() override {
        window.reset();
        if (simulator.state() != QProcess::NotRunning) {
            simulator.terminate();
            simulator.waitForFinished(kStartDeadlineMs);
        }
        if (savedConfigHome.isNull()) {
            qunsetenv("XDG_CONFIG_HOME");
        } else {
            qputenv("XDG_CONFIG_HOME", savedConfigHome);
        }
    }

    QString log() const { return window->txtMonitor->toPlainText(); }

    QTemporaryDir home;
    QByteArray savedConfigHome;
    QProcess simulator;
    TermiosSerialLibrary serial;
    SteadyTickSource ticks;
    testing::MessageBoxWatcher boxes;
    std::unique_ptr<frmMain> window;
};

TEST_F(SearchEndToEndTest, FindsTheModuleOnItsPortAndRateAndSelectsThem) {
    ASSERT_GE(window->ComboPort->findText(QStringLiteral("COM3")), 0)
        << "the simulator's port is not listed";
    window->Command1->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().endsWith(QStringLiteral("检测完成!\n")); },
                                kSearchDeadlineMs))
        << log().toStdString() << "\n"
        << simulator.readAllStandardOutput().toStdString();

    const QString text = log();
    EXPECT_TRUE(
        text.contains(QStringLiteral("完成检测: COM-3, 波特率 = 4800, 通讯超时\n"
                                     "开始检测: COM-3, 波特率 = 9600\n"
                                     "收到: \n"
                                     "    00 03 0A ")))
        << text.toStdString();
    EXPECT_TRUE(
        text.endsWith(QStringLiteral("\n完成检测: COM-3, 波特率 = 9600, 通讯正常\n检测完成!\n")))
        << text.toStdString();
    EXPECT_EQ(window->ComboPort->currentText(), QStringLiteral("COM3"));
    EXPECT_EQ(window->Combt->currentText(), QStringLiteral("9600"));
    EXPECT_TRUE(window->Command1->isEnabled());
    EXPECT_FALSE(window->oComm->PortOpen());
}

}  // namespace
}  // namespace zarvel
