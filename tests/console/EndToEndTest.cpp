// The real main window on the termios serial library, real timers and the real clock, talking to
// the module simulator over a pseudo-terminal: every setting read, written and read back, then
// the communication reset and the restart.
#include <filesystem>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "console/frmMain.h"
#include "platform/QtTimer.h"
#include "platform/TermiosSerialLibrary.h"
#include "platform/TickSource.h"
#include "serial/cComm.h"
#include "tests/support/MessageBoxWatcher.h"

namespace zarvel {
namespace {

using Button = QPushButton* frmMain::*;
using TextBox = QLineEdit* frmMain::*;
using List = QComboBox* frmMain::*;

// Above every fixed device range, so only the simulator's entry in the private ports folder
// can answer to it.
constexpr int kSimulatorCom = 100;
// Deadlines only: every wait ends as soon as its condition holds.
constexpr int kStartDeadlineMs = 20000;
constexpr int kReplyDeadlineMs = 10000;

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/dev/ptmx")) GTEST_SKIP() << "no pseudo-terminals here";
        ASSERT_TRUE(home.isValid());
        savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());

        simulator.setProgram(QString::fromUtf8(ZARVEL_SIM_PATH));
        simulator.setArguments({"--com", QString::number(kSimulatorCom), "--baud", "9600"});
        simulator.start();
        ASSERT_TRUE(simulator.waitForStarted(kStartDeadlineMs));
        // The first line names the device once the module is ready and its COM entry exists.
        ASSERT_TRUE(QTest::qWaitFor([&] { return simulator.canReadLine(); }, kStartDeadlineMs))
            << simulator.readAllStandardError().toStdString();
        simulator.readLine();

        const QString settingsPath = home.filePath(QStringLiteral("zarvel-console.conf"));
        QSettings(settingsPath, QSettings::IniFormat).setValue("Config/Baudrate", "5");

        ConsoleEnvironment env;
        env.serial = &serial;
        env.ticks = &ticks;
        env.makeTimer = [] { return std::make_unique<QtTimer>(); };
        env.pumpEvents = [] { QCoreApplication::processEvents(); };
        env.settingsPath = settingsPath;
        window = std::make_unique<frmMain>(env);

        const int entry = window->ComboPort->findText(QStringLiteral("COM%1").arg(kSimulatorCom));
        ASSERT_GE(entry, 0) << "the simulator's port is not listed";
        window->ComboPort->setCurrentIndex(entry);
        ASSERT_EQ(window->Combt->currentText(), QStringLiteral("9600"));
        window->cmdOpenPort->click();
        ASSERT_TRUE(window->oComm->PortOpen());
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

    int received() const { return window->txtMonitor->toPlainText().count(QStringLiteral("接收: ")); }

    // Clicks a request button and waits until the module's answer has been handled and logged.
    void exchange(Button button) {
        const int before = received();
        (window.get()->*button)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return received() > before; }, kReplyDeadlineMs))
            << "no answer to " << (window.get()->*button)->objectName().toStdString() << "\n"
            << simulator.readAllStandardOutput().toStdString();
    }

    QString text(TextBox box) const { return (window.get()->*box)->text(); }
    int index(List list) const { return (window.get()->*list)->currentIndex(); }

    QTemporaryDir home;
    QByteArray savedConfigHome;
    QProcess simulator;
    TermiosSerialLibrary serial;
    SteadyTickSource ticks;
    testing::MessageBoxWatcher boxes;
    std::unique_ptr<frmMain> window;
};

struct ListSetting {
    Button set;
    Button read;
    List list;
    int factory;
    int chosen;
};

const ListSetting kListSettings[] = {
    {&frmMain::Command6, &frmMain::Command7, &frmMain::bt, 5, 6},
    {&frmMain::Command27, &frmMain::Command26, &frmMain::CAN_BRR, 5, 8},
    {&frmMain::Command64, &frmMain::Command65, &frmMain::usart_stop, 0, 2},
    {&frmMain::Command60, &frmMain::Command55, &frmMain::usart_PS, 0, 2},
    {&frmMain::Command28, &frmMain::Command30, &frmMain::Comm_protocol, 0, 1},
    {&frmMain::Command33, &frmMain::Command34, &frmMain::CAN_DATA_TYPE, 0, 1},
    {&frmMain::Command36, &frmMain::Command35, &frmMain::CAN_DATA_Format, 0, 1},
};

struct TextSetting {
    Button set;
    Button read;
    TextBox box;
    const char* factory;
    const char* chosen;
};

const TextSetting kTextSettings[] = {
    {&frmMain::Command21, &frmMain::Command20, &frmMain::fhGPRSaddr, "1", "300"},
    {&frmMain::Command32, &frmMain::Command31, &frmMain::CAN_rece_Timer, "1", "100"},
    {&frmMain::Command3, &frmMain::Command2, &frmMain::just1, "0", "12.7"},
    {&frmMain::Command13, &frmMain::Command14, &frmMain::just2, "0", "-12.8"},
    {&frmMain::Command15, &frmMain::Command16, &frmMain::just3, "0", "-0.5"},
    {&frmMain::Command17, &frmMain::Command18, &frmMain::just4, "0", "1.5"},
};

TEST_F(EndToEndTest, ReadsWritesResetsAndRestartsTheModule) {
    // Every setting as the module left the factory.
    for (const ListSetting& s : kListSettings) {
        exchange(s.read);
        EXPECT_EQ(index(s.list), s.factory) << (window.get()->*s.list)->objectName().toStdString();
    }
    for (const TextSetting& s : kTextSettings) {
        exchange(s.read);
        EXPECT_EQ(text(s.box), QString::fromUtf8(s.factory)) << (window.get()->*s.box)->objectName().toStdString();
    }
    exchange(&frmMain::Command29);
    EXPECT_EQ(window->random_ID->text(), QStringLiteral("14972"));
    exchange(&frmMain::Command12);
    EXPECT_EQ(QStringList({window->CH1->text(), window->CH2->text(), window->CH3->text(), window->CH4->text()}),
              QStringList({"0", "0", "25.3", "24.8"}));
    exchange(&frmMain::Command11);
    EXPECT_EQ(window->CH4->text(), QStringLiteral("24.8"));

    // Written, then read back.
    for (const ListSetting& s : kListSettings) {
        (window.get()->*s.list)->setCurrentIndex(s.chosen);
        exchange(s.set);
        exchange(s.read);
        EXPECT_EQ(index(s.list), s.chosen) << (window.get()->*s.list)->objectName().toStdString();
    }
    for (const TextSetting& s : kTextSettings) {
        (window.get()->*s.box)->setText(QString::fromUtf8(s.chosen));
        exchange(s.set);
        exchange(s.read);
        EXPECT_EQ(text(s.box), QString::fromUtf8(s.chosen)) << (window.get()->*s.box)->objectName().toStdString();
    }
    const char* offsets[] = {"1", "2", "-1", "0"};
    for (int k = 0; k < 4; ++k) (window.get()->*kTextSettings[2 + k].box)->setText(QString::fromUtf8(offsets[k]));
    exchange(&frmMain::Command19);
    window->Command24->click();
    exchange(&frmMain::Command22);
    EXPECT_EQ(QStringList({window->just1->text(), window->just2->text(), window->just3->text(), window->just4->text()}),
              QStringList({"1", "2", "-1", "0"}));

    // The reset is confirmed, and the serial settings are back to 9600 8 N 1.
    boxes.clear();
    exchange(&frmMain::Command25);
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen().front().text, QStringLiteral("复位成功"));
    for (const auto& [read, list] : {std::pair{&frmMain::Command7, &frmMain::bt},
                                     std::pair{&frmMain::Command65, &frmMain::usart_stop},
                                     std::pair{&frmMain::Command55, &frmMain::usart_PS}}) {
        exchange(read);
        EXPECT_EQ(index(list), list == &frmMain::bt ? 5 : 0);
    }

    // The restart is echoed before the module goes quiet for a moment.
    exchange(&frmMain::Command38);
    EXPECT_EQ(window->PendingCode, 0);
    EXPECT_TRUE(window->txtMonitor->toPlainText().endsWith(QStringLiteral("接收: \n00 06 00 25 AA 55 27 4F\n")));
}

}  // namespace
}  // namespace zarvel
