// Load sequence, port panel, stored choices and traffic log of the main window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStringList>
#include <QTextCursor>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Timer.h"
#include "search/cAutoComm.h"
#include "serial/cComm.h"
#include "tests/support/ConsoleFixture.h"

namespace zarvel {
namespace {

using testing::ConsoleFixture;
using ::testing::ElementsAre;

// The two lines the window writes to the log at load, each ending in a line break. The log tests
// expect later text to follow them.
const QString kInitialLog = QStringLiteral("本软件不支持43000波特率\n自动查找功能只能接一个设备\n");

QStringList entries(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
}

// Port numbers passed to each recorded sio_open call, in call order. A test can therefore see
// exactly which port was requested, and how often.
std::vector<int> openedPorts(const testing::FakeSerialLibrary& serial) {
    std::vector<int> ports;
    for (const auto& call : serial.callsTo("sio_open")) ports.push_back(call.port);
    return ports;
}

// Call before load() so the window reads the value. The settings object is local and goes out of
// scope when this returns.
void store(ConsoleFixture& fx, const char* key, const QString& value) {
    auto settings = fx.settings();
    settings.setValue(QLatin1String(key), value);
}

QString stored(const ConsoleFixture& fx, const char* key) {
    return fx.settings().value(QLatin1String(key), QStringLiteral("<none>")).toString();
}

// Closed: the port can be chosen and opened; open: only closed.
void expectPanelState(const frmMain& w, bool open) {
    EXPECT_EQ(w.ComboPort->isEnabled(), !open);
    EXPECT_EQ(w.cmdOpenPort->isEnabled(), !open);
    EXPECT_EQ(w.cmdClosePort->isEnabled(), open);
    // Rate, stop bits and parity are disabled both open and closed; only the port choice and the
    // two buttons follow the open state.
    EXPECT_FALSE(w.Combt->isEnabled());
    EXPECT_FALSE(w.StopBit->isEnabled());
    EXPECT_FALSE(w.Parity->isEnabled());
}

// Port numbers are listed in ascending order whatever order the library reports them in. With
// nothing stored, the first port and Combt's index 0 ("300") are chosen.
TEST(LoadTest, FirstRunListsFoundPortsAndSelectsTheFirstPortAndLowestRate) {
    ConsoleFixture fx;
    fx.serial.openablePorts = {3, 1};
    frmMain& w = fx.load();

    EXPECT_EQ(entries(w.ComboPort), QStringList({"COM1", "COM3"}));
    EXPECT_EQ(w.ComboPort->currentText(), "COM1");
    EXPECT_EQ(w.Combt->currentText(), "300");
    EXPECT_EQ(w.StopBit->currentText(), "1");
    EXPECT_EQ(w.Parity->currentText(), "None");
    expectPanelState(w, false);
    EXPECT_TRUE(w.Command1->isEnabled());
    EXPECT_TRUE(w.AllowMonitor);
    EXPECT_EQ(w.PendingCode, 0);
    EXPECT_TRUE(fx.boxes.seen().empty());
    EXPECT_EQ(w.txtMonitor->toPlainText(), kInitialLog);
    // Listing leaves no port open; nothing is written to the settings by loading.
    EXPECT_FALSE(fx.serial.isOpen(1) || fx.serial.isOpen(3));
    EXPECT_EQ(stored(fx, "Config/ComPort"), "<none>");
}

// COM40 is a port on a serial device server: listed from its entry, its tool tip its address.
TEST(LoadTest, EachPortEntryKeepsItsTextAndTellsItsDeviceOnHover) {
    ConsoleFixture fx;
    // Port 40 is only listed, never openable, yet it still appears, last in ascending order.
    // describePort is asked once for each listed port and for nothing else.
    fx.serial.openablePorts = {34, 1, 33};
    fx.serial.listedPorts = {40};
    const QString address = QStringLiteral("rfc2217://10.0.0.5:4001: serial device server");
    std::vector<int> described;
    fx.describePort = [&](int port) {
        described.push_back(port);
        return port == 40 ? address : QStringLiteral("device of COM%1").arg(port);
    };
    frmMain& w = fx.load();

    EXPECT_EQ(entries(w.ComboPort), QStringList({"COM1", "COM33", "COM34", "COM40"}));
    QStringList tips;
    for (int i = 0; i < w.ComboPort->count(); ++i) {
        tips << w.ComboPort->itemData(i, Qt::ToolTipRole).toString();
    }
    EXPECT_EQ(tips, QStringList({"device of COM1", "device of COM33", "device of COM34", address}));
    EXPECT_THAT(described, ElementsAre(1, 33, 34, 40));  // only the listed ports
    EXPECT_FALSE(fx.serial.isOpen(40));
}

// The drop-down's own tool tip is the chosen entry's, from load on and as the choice changes.
TEST(LoadTest, ThePortListsOwnToolTipFollowsTheChosenEntry) {
    // With the two entries COM1 and COM7, a stored index picks the entry whose description becomes
    // the drop-down's tool tip. An index past the end leaves the tool tip empty.
    const struct {
        const char* stored;
        QString tip;
    } cases[] = {
        {"0", "device of COM1"},  // the entry chosen at load is the first one added
        {"1", "server at COM7"},
        {"2", ""},  // past the end: nothing chosen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ConsoleFixture fx;
        fx.serial.openablePorts = {1};
        fx.serial.listedPorts = {7};
        fx.describePort = [](int port) {
            return port == 7 ? QStringLiteral("server at COM7") : QStringLiteral("device of COM1");
        };
        store(fx, "Config/ComPort", QString::fromLatin1(c.stored));
        frmMain& w = fx.load();
        EXPECT_EQ(w.ComboPort->toolTip(), c.tip);

        // The tool tip follows each later change of choice, including clearing it to -1.
        w.ComboPort->setCurrentIndex(1);
        EXPECT_EQ(w.ComboPort->toolTip(), "server at COM7");
        w.ComboPort->setCurrentIndex(0);
        EXPECT_EQ(w.ComboPort->toolTip(), "device of COM1");
        w.ComboPort->setCurrentIndex(-1);
        EXPECT_EQ(w.ComboPort->toolTip(), "");
    }
}

TEST(LoadTest, CreatesBothObjectsAndLendsThePollTimer) {
    ConsoleFixture fx;
    frmMain& w = fx.load();
    ASSERT_TRUE(w.oComm);
    ASSERT_TRUE(w.oAC);
    // Intervals are in milliseconds: the poll timer runs every 50 ms, and Timer1 runs every 300 ms
    // but starts stopped.
    EXPECT_EQ(w.timerPCComm->interval(), 50);
    EXPECT_EQ(w.Timer1->interval(), 300);
    EXPECT_FALSE(w.Timer1->enabled());
}

TEST(LoadTest, StoredChoicesAreRestoredAndUnusableOnesFallBack) {
    struct Case {
        const char* comPort;
        const char* baudrate;
        int portIndex;
        QString rate;  // Combt's text
    };
    // ComPort is an index into the port list, and Baudrate an index into Combt's rates: "5" gives
    // 9600, "11" gives 115200 and "8" gives 43000. Surrounding spaces are accepted. Values that
    // are negative, past the end, non-integer, non-numeric or empty fall back to no port (-1) and
    // to index 0, "300".
    const Case cases[] = {
        {"1", "5", 1, "9600"},    {"0", "11", 0, "115200"},
        {" 1 ", "8", 1, "43000"},  // Combt keeps 43000; only bt turns it into 9600
        {"2", "0", -1, "300"},     // past the end of the list of two ports
        {"-1", "12", -1, "300"},  {"abc", "x", -1, "300"},
        {"1.5", "-1", -1, "300"}, {"", "", -1, "300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("ComPort=") + c.comPort + " Baudrate=" + c.baudrate);
        ConsoleFixture fx;
        fx.serial.openablePorts = {1, 3};
        store(fx, "Config/ComPort", QString::fromLatin1(c.comPort));
        store(fx, "Config/Baudrate", QString::fromLatin1(c.baudrate));
        frmMain& w = fx.load();
        // The port list is the same whatever is stored; only the chosen entry differs.
        EXPECT_EQ(w.ComboPort->count(), 2);
        EXPECT_EQ(w.ComboPort->currentIndex(), c.portIndex);
        EXPECT_EQ(w.Combt->currentText(), c.rate);
    }
}

TEST(LoadTest, NoPortFoundWarnsAndLeavesThePortListEmpty) {
    ConsoleFixture fx;
    frmMain& w = fx.load();

    // With no port found, load shows exactly one information box with only an OK button.
    ASSERT_EQ(fx.boxes.seen().size(), 1u);
    const auto& box = fx.boxes.seen().front();
    EXPECT_EQ(box.title, "警告");
    EXPECT_EQ(box.text, "未发现串口!");
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(w.ComboPort->count(), 0);
    EXPECT_EQ(w.Combt->currentText(), "300");
    expectPanelState(w, false);

    // With nothing to choose, "打开" does nothing at all.
    fx.serial.clearRecord();
    w.cmdOpenPort->click();
    EXPECT_TRUE(fx.serial.calls().empty());
    EXPECT_EQ(stored(fx, "Config/ComPort"), "<none>");
    EXPECT_TRUE(w.Command1->isEnabled());
}

// Stored index "2" selects nothing from two entries. Opening then makes no library call, leaves
// the stored port as it was, and writes no rate.
TEST(PortPanelTest, StoredIndexPastTheListSelectsNothingAndOpenDoesNothing) {
    ConsoleFixture fx;
    fx.serial.openablePorts = {1, 3};
    store(fx, "Config/ComPort", "2");
    frmMain& w = fx.load();
    fx.serial.clearRecord();

    w.cmdOpenPort->click();
    EXPECT_TRUE(fx.serial.calls().empty());
    EXPECT_EQ(stored(fx, "Config/ComPort"), "2");
    EXPECT_EQ(stored(fx, "Config/Baudrate"), "<none>");
    EXPECT_TRUE(w.Command1->isEnabled());
    expectPanelState(w, false);
}

TEST(PortPanelTest, OpenAsksForTheChosenPortNumberAndCloseReleasesIt) {
    ConsoleFixture fx;
    fx.serial.openablePorts = {3, 12};
    store(fx, "Config/ComPort", "1");
    store(fx, "Config/Baudrate", "5");
    frmMain& w = fx.load();
    // The entries are COM3 and COM12, and stored index "1" picks COM12.
    ASSERT_EQ(w.ComboPort->currentText(), "COM12");
    fx.serial.clearRecord();

    w.cmdOpenPort->click();
    // The number sent to sio_open comes from the entry's text (12), not from its index (1).
    EXPECT_THAT(openedPorts(fx.serial), ElementsAre(12));
    EXPECT_TRUE(fx.serial.isOpen(12));
    EXPECT_TRUE(w.oComm->PortOpen());
    expectPanelState(w, true);
    // The search button is disabled while a port is open, and enabled again once it closes.
    EXPECT_FALSE(w.Command1->isEnabled());
    EXPECT_EQ(stored(fx, "Config/ComPort"), "1");
    EXPECT_EQ(stored(fx, "Config/Baudrate"), "5");
    // Combt's rate reaches the line: 12 is the library's code for 9600 baud.
    const auto ioctl = fx.serial.callsTo("sio_ioctl");
    ASSERT_EQ(ioctl.size(), 1u);
    EXPECT_EQ(ioctl[0].args.at(0), 12);

    w.cmdClosePort->click();
    EXPECT_FALSE(fx.serial.isOpen(12));
    EXPECT_FALSE(w.oComm->PortOpen());
    expectPanelState(w, false);
    EXPECT_TRUE(w.Command1->isEnabled());
}

TEST(PortPanelTest, ALostDeviceIsReportedOnceAndThePanelShowsThePortClosed) {
    ConsoleFixture fx;
    fx.serial.openablePorts = {3};
    store(fx, "Config/Baudrate", "5");
    frmMain& w = fx.load();
    w.cmdOpenPort->click();
    ASSERT_TRUE(w.oComm->PortOpen());

    // The adapter is unplugged: every read on the port fails from now on.
    fx.serial.failures["sio_read"] = sio::kBadPort;
    // Advancing the fake clock lets the poll timer run and meet the failing read.
    fx.clock.advance(1000);
    EXPECT_TRUE(w.txtMonitor->toPlainText().endsWith(QStringLiteral("\n串口已断开!\n")));
    EXPECT_FALSE(w.oComm->PortOpen());
    EXPECT_FALSE(fx.serial.isOpen(3));
    expectPanelState(w, false);
    EXPECT_TRUE(w.Command1->isEnabled());
    // Five more seconds of polling add no second report, because the port is already closed.
    fx.clock.advance(5000);
    EXPECT_EQ(w.txtMonitor->toPlainText().count(QStringLiteral("串口已断开!")), 1);

    // Plugged in again: "打开" opens it as before.
    fx.serial.failures.erase("sio_read");
    w.cmdOpenPort->click();
    EXPECT_TRUE(w.oComm->PortOpen());
    expectPanelState(w, true);
}

// The search opens and closes ports itself; a port lost under it only ends that step.
TEST(PortPanelTest, ASearchThatLosesItsPortGoesOnWithoutReportingIt) {
    ConsoleFixture fx;
    fx.serial.openablePorts = {1};
    frmMain& w = fx.load();
    w.Command1->click();
    // advanceUntil steps the fake clock until the condition holds or the limit in milliseconds
    // passes. Here it waits for the search to open its first port.
    ASSERT_TRUE(fx.clock.advanceUntil([&] { return w.oComm->PortOpen(); }, 1000));

    fx.serial.failures["sio_read"] = sio::kBadPort;
    // The search must still reach its end, within ten simulated minutes, after its port fails
    // under it.
    ASSERT_TRUE(fx.clock.advanceUntil([&] { return !w.searchRunning(); }, 600000));

    const QString log = w.txtMonitor->toPlainText();
    EXPECT_FALSE(log.contains(QStringLiteral("串口已断开!")));
    EXPECT_TRUE(log.endsWith(QStringLiteral("检测完成!\n")));
}

TEST(PortPanelTest, FailedOpenKeepsTheClosedStateAndStillStoresBothChoices) {
    struct Case {
        const char* why;
        const char* baudrate;
        bool portBusy;
    };
    // Three ways opening fails. Clearing openablePorts after load makes sio_open refuse a port
    // that was listed. Rate indices 8 and 9 pick 43000 and 56000.
    const Case cases[] = {
        {"port busy", "5", true},
        {"43000 cannot be set", "8", false},
        {"56000 cannot be set", "9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ConsoleFixture fx;
        fx.serial.openablePorts = {1, 3};
        store(fx, "Config/Baudrate", QString::fromLatin1(c.baudrate));
        frmMain& w = fx.load();
        w.ComboPort->setCurrentIndex(1);
        if (c.portBusy) fx.serial.openablePorts.clear();

        w.cmdOpenPort->click();
        EXPECT_FALSE(fx.serial.isOpen(3));
        expectPanelState(w, false);
        // Even after a failed open, both choices are stored, no message box appears and the search
        // button stays disabled.
        EXPECT_FALSE(w.Command1->isEnabled());
        EXPECT_EQ(stored(fx, "Config/ComPort"), "1");
        EXPECT_EQ(stored(fx, "Config/Baudrate"), c.baudrate);
        EXPECT_TRUE(fx.boxes.seen().empty());
    }
}

TEST(PortPanelTest, AnEntryNotNamingAComPortOpensNothing) {
    ConsoleFixture fx;
    fx.serial.openablePorts = {1};
    frmMain& w = fx.load();
    // Each entry breaks the form the code accepts: no number, a non-digit, a sign, lower case, a
    // space. None of them reaches the library or is stored.
    for (const char* entry : {"COM", "COMx", "COM-1", "com1", "COM 1"}) {
        SCOPED_TRACE(entry);
        w.ComboPort->addItem(QString::fromLatin1(entry));
        w.ComboPort->setCurrentIndex(w.ComboPort->count() - 1);
        fx.serial.clearRecord();
        w.cmdOpenPort->click();
        EXPECT_TRUE(fx.serial.calls().empty());
        EXPECT_TRUE(w.Command1->isEnabled());
    }
    EXPECT_EQ(stored(fx, "Config/ComPort"), "<none>");
}

// The window may be closed, or destroyed, with the port open and the settle timer running; no
// later tick may reach the released port object.
TEST(UnloadTest, ClosingTheWindowClosesThePortAndSilencesItsTimers) {
    for (const bool closeFirst : {true, false}) {
        SCOPED_TRACE(closeFirst ? "closed" : "destroyed");
        ConsoleFixture fx;
        fx.serial.openablePorts = {2};
        frmMain& w = fx.load();
        w.cmdOpenPort->click();
        ASSERT_TRUE(fx.serial.isOpen(2));
        // Starts Timer1 by hand, so that a timer is still running when the window goes away.
        w.Timer1->setEnabled(true);

        if (closeFirst) {
            EXPECT_TRUE(w.close());
            EXPECT_FALSE(fx.serial.isOpen(2));
            // Closing releases both the port object and the search object.
            EXPECT_FALSE(w.oComm);
            EXPECT_FALSE(w.oAC);
            fx.clock.advance(1000);
        }
        fx.window.reset();
        EXPECT_FALSE(fx.serial.isOpen(2));
        // The clock runs on after the window is destroyed. A timer tick that reached a freed
        // object would fail here.
        fx.clock.advance(1000);
    }
}

TEST(LogTest, AppendAddsTextAndOneLineBreakAtTheEnd) {
    ConsoleFixture fx;
    frmMain& w = fx.load();

    // The "\r\n" inside the text becomes a single line break in the plain-text log, and
    // AppendMonitor adds one more at the end.
    w.AppendMonitor("发送: \r\n00 03 00 1F 00 01 B4 1D");
    EXPECT_EQ(w.txtMonitor->toPlainText(), kInitialLog + "发送: \n00 03 00 1F 00 01 B4 1D\n");

    // "CLR" leaves a single space, and the next text follows it on the same line.
    w.Command23->click();
    EXPECT_EQ(w.txtMonitor->toPlainText(), " ");
    w.AppendMonitor("检测完成!");
    // Appending an empty string still adds its line break.
    w.AppendMonitor("");
    EXPECT_EQ(w.txtMonitor->toPlainText(), " 检测完成!\n\n");
}

TEST(LogTest, AppendGoesToTheEndWhateverTheUserSelectedOrScrolled) {
    ConsoleFixture fx;
    frmMain& w = fx.load();
    w.show();
    // Two hundred lines give the scroll bar a range, so the scroll position can be checked.
    for (int i = 0; i < 200; ++i) w.AppendMonitor(QStringLiteral("line %1").arg(i));
    QScrollBar* bar = w.txtMonitor->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // The user selects the first word and scrolls to the top.
    QTextCursor selection(w.txtMonitor->document());
    selection.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor);
    w.txtMonitor->setTextCursor(selection);
    bar->setValue(0);

    w.AppendMonitor("last");
    EXPECT_TRUE(w.txtMonitor->toPlainText().startsWith(kInitialLog + "line 0\n"));
    EXPECT_TRUE(w.txtMonitor->toPlainText().endsWith("line 199\nlast\n"));
    EXPECT_FALSE(w.txtMonitor->textCursor().hasSelection());
    // characterCount() counts the final paragraph separator, so characterCount() - 1 is the last
    // position in the document.
    EXPECT_EQ(w.txtMonitor->textCursor().position(),
              w.txtMonitor->document()->characterCount() - 1);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// However "43000" reaches bt (a reply, the list, or the user leaving the field), it becomes "9600".
TEST(SerialBaudRuleTest, FortyThreeThousandBecomesNineSixHundred) {
    ConsoleFixture fx;
    frmMain& w = fx.load();
    // Blocking bt's signals while the index changes keeps the rule from running. Only the route
    // under test can then turn 43000 into 9600.
    const auto setQuietly = [&](int index) {
        const QSignalBlocker blocker(w.bt);
        w.bt->setCurrentIndex(index);
    };
    const std::pair<const char*, std::function<void()>> routes[] = {
        {"selected", [&] { w.bt->setCurrentIndex(8); }},
        {"clicked",
         [&] {
             setQuietly(8);
             // Index 8 is "43000". Emitting activated copies what a user's click in the list would
             // signal.
             emit w.bt->activated(8);
         }},
        {"focus lost",
         [&] {
             setQuietly(8);
             QFocusEvent focusOut(QEvent::FocusOut);
             QApplication::sendEvent(w.bt, &focusOut);
         }},
    };
    for (const auto& [route, bring43000] : routes) {
        SCOPED_TRACE(route);
        // Resets bt to "300" quietly, so each route starts away from 43000.
        setQuietly(0);
        bring43000();
        EXPECT_EQ(w.bt->currentText(), "9600");
    }
    // Indices other than 8 are kept, including -1 for no choice.
    for (int other : {-1, 7, 9, 11}) {
        w.bt->setCurrentIndex(other);
        EXPECT_EQ(w.bt->currentIndex(), other);
    }
    // Only bt has the rule.
    w.CAN_BRR->setCurrentIndex(8);
    EXPECT_EQ(w.CAN_BRR->currentText(), "43000");
}

}  // namespace
}  // namespace zarvel
