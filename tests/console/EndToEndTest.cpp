// The real main window on the termios serial library, real timers and the real clock, talking to
// the module simulator over a pseudo-terminal: every setting read, written and read back, then
// the communication reset and the restart.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "serial/cComm.h"
#include "tests/support/LiveConsoleTest.h"

namespace zarvel {
namespace {

using Button = QPushButton* frmMain::*;
using TextBox = QLineEdit* frmMain::*;
using List = QComboBox* frmMain::*;

// Above every fixed device range, so only the simulator's entry in the private ports folder
// can answer to it.
constexpr int kSimulatorCom = 100;
// A deadline only: every wait ends as soon as its condition holds.
constexpr int kReplyDeadlineMs = 10000;

class EndToEndTest : public testing::LiveConsoleTest {
protected:
    void SetUp() override {
        LiveConsoleTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(startSimulator(kSimulatorCom, {"--baud", "9600"}));
        QSettings(settingsPath(), QSettings::IniFormat).setValue("Config/Baudrate", "5");
        openWindow();

        const int entry = window->ComboPort->findText(QStringLiteral("COM%1").arg(kSimulatorCom));
        ASSERT_GE(entry, 0) << "the simulator's port is not listed";
        window->ComboPort->setCurrentIndex(entry);
        ASSERT_EQ(window->Combt->currentText(), QStringLiteral("9600"));
        window->cmdOpenPort->click();
        ASSERT_TRUE(window->oComm->PortOpen());
    }

    int received() const { return log().count(QStringLiteral("接收: ")); }

    // Clicks a request button and waits until the module's answer has been handled and logged.
    void exchange(Button button) {
        const int before = received();
        (window.get()->*button)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return received() > before; }, kReplyDeadlineMs))
            << "no answer to " << (window.get()->*button)->objectName().toStdString() << "\n"
            << simulatorOutput();
    }

    QString text(TextBox box) const { return (window.get()->*box)->text(); }
    int index(List list) const { return (window.get()->*list)->currentIndex(); }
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
        EXPECT_EQ(text(s.box), QString::fromUtf8(s.factory))
            << (window.get()->*s.box)->objectName().toStdString();
    }
    exchange(&frmMain::Command29);
    EXPECT_EQ(window->random_ID->text(), QStringLiteral("14972"));
    exchange(&frmMain::Command12);
    EXPECT_EQ(QStringList({window->CH1->text(), window->CH2->text(), window->CH3->text(),
                           window->CH4->text()}),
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
        EXPECT_EQ(text(s.box), QString::fromUtf8(s.chosen))
            << (window.get()->*s.box)->objectName().toStdString();
    }
    const char* offsets[] = {"1", "2", "-1", "0"};
    for (int k = 0; k < 4; ++k)
        (window.get()->*kTextSettings[2 + k].box)->setText(QString::fromUtf8(offsets[k]));
    exchange(&frmMain::Command19);
    window->Command24->click();
    exchange(&frmMain::Command22);
    EXPECT_EQ(QStringList({window->just1->text(), window->just2->text(), window->just3->text(),
                           window->just4->text()}),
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
    EXPECT_TRUE(window->txtMonitor->toPlainText().endsWith(
        QStringLiteral("接收: \n00 06 00 25 AA 55 27 4F\n")));
}

// The simulator's end closes its pseudo-terminal as an unplugged adapter would vanish.
TEST_F(EndToEndTest, AVanishedDeviceIsReportedAndThePortOpensAgainOnceItIsBack) {
    simulator.terminate();
    ASSERT_TRUE(simulator.waitForFinished(kReplyDeadlineMs));

    ASSERT_TRUE(QTest::qWaitFor([&] { return log().contains(QStringLiteral("串口已断开!")); },
                                kReplyDeadlineMs));
    EXPECT_FALSE(window->oComm->PortOpen());
    EXPECT_TRUE(window->cmdOpenPort->isEnabled());
    EXPECT_FALSE(window->cmdClosePort->isEnabled());

    ASSERT_NO_FATAL_FAILURE(startSimulator(kSimulatorCom, {"--baud", "9600"}));
    window->cmdOpenPort->click();
    ASSERT_TRUE(window->oComm->PortOpen());
    exchange(&frmMain::Command29);
    EXPECT_EQ(window->random_ID->text(), QStringLiteral("14972"));
    EXPECT_EQ(log().count(QStringLiteral("串口已断开!")), 1);
}

}  // namespace
}  // namespace zarvel
