// The main window's side of the search: what a launch resets and starts, the progress lines in
// the traffic log, and the port and rate selected when the module answers.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <set>
#include <string>

#include "codec/FrameCodec.h"
#include "platform/Timer.h"
#include "search/cAutoComm.h"
#include "serial/cComm.h"
#include "tests/search/SimulatedModule.h"
#include "tests/support/ConsoleFixture.h"

namespace zarvel {
namespace {

using testing::SimulatedModule;

// Drives one main window through the fixture's serial ports, settings and clock, and judges a
// launch only by the log text it adds and the window state it leaves behind.
class SearchDisplayTest : public ::testing::Test {
protected:
    // Opens the window with COM1 and "2400" chosen and the given ports in its port list.
    frmMain& load(std::set<int> ports) {
        // The open set has to be in place before f.load(), because the port list is built at load:
        // a port opened later is not listed (see the unlisted-port test). Index 0 of ComPort is
        // COM1 and index 3 of Baudrate is "2400", which the nothing-found test reads back.
        f.serial.openablePorts = std::move(ports);
        f.settings().setValue("Config/ComPort", "0");
        f.settings().setValue("Config/Baudrate", "3");
        w = &f.load();
        return *w;
    }

    void launch() {
        // Records the log length before the click, so linesSinceLaunch() drops everything logged
        // during loading. For example, if 40 characters were logged, only text from the 41st
        // character on is compared.
        logBeforeLaunch = w->txtMonitor->toPlainText().size();
        w->Command1->click();
    }

    // Runs the search for as long as the slowest search that finds nothing could take.
    void runSearch() { f.clock.advance(60'000); }

    // The log ends each line with '\n', so splitting "a\nb\n" gives "a", "b" and an empty tail.
    // The empty tail is dropped so tests can compare exact lists and use back().
    QStringList linesSinceLaunch() const {
        QStringList lines =
            w->txtMonitor->toPlainText().mid(logBeforeLaunch).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
        return lines;
    }

    testing::ConsoleFixture f;
    // Null until load() runs, so each test must call load() before launch() or linesSinceLaunch().
    frmMain* w = nullptr;
    qsizetype logBeforeLaunch = 0;
};

TEST_F(SearchDisplayTest, ALaunchClearsTheFieldsMarksTheWindowHandsOffAndStartsTheSearch) {
    load({1});
    // A rate other than the first is chosen first, so the later check that bt shows "300" proves
    // the launch reset it.
    w->bt->setCurrentIndex(5);
    w->CH1->setText("25.3");
    w->just1->setText("1.0");
    w->fhGPRSaddr->setText("1234");
    ASSERT_TRUE(w->Command1->isEnabled());

    launch();
    EXPECT_TRUE(w->Command1->isHidden());
    EXPECT_EQ(w->CH1->text(), " ");
    EXPECT_EQ(w->just1->text(), " ");
    EXPECT_EQ(w->fhGPRSaddr->text(), " ");
    EXPECT_EQ(w->bt->currentText(), "300");
    EXPECT_FALSE(w->Command1->isEnabled());
    EXPECT_EQ(w->PendingCode, -1);
    ASSERT_TRUE(w->oAC);

    // The first search step appears only after 300 ms of the clock. After it there is one log
    // line, one request written, and the button is still disabled.
    f.clock.advance(300);
    EXPECT_EQ(linesSinceLaunch(), QStringList{"开始检测: COM-1, 波特率 = 300"});
    ASSERT_EQ(f.serial.writes().size(), 1u);
    EXPECT_EQ(GetHEXString(f.serial.writes()[0].bytes), "00 03 00 00 00 05 84 18");
    EXPECT_FALSE(w->Command1->isEnabled());
}

TEST_F(SearchDisplayTest, AnAnswerIsLoggedAndItsPortAndRateAreSelected) {
    load({1, 3});
    SimulatedModule module(f.clock, f.serial, 3, 9600);
    launch();
    // The module answers only on COM3 at 9600. COM1 therefore times out at every rate, from 300 up
    // to 115200, before COM3 is tried.
    runSearch();

    const QStringList lines = linesSinceLaunch();
    const QStringList expectedTail = {
        "开始检测: COM-3, 波特率 = 4800",
        "完成检测: COM-3, 波特率 = 4800, 通讯超时",
        "开始检测: COM-3, 波特率 = 9600",
        "收到: ",
        "    " + QString::fromStdString(GetHEXString(SimulatedModule::answer())),
        "完成检测: COM-3, 波特率 = 9600, 通讯正常",
        "检测完成!",
    };
    // This guard stops mid() from getting a negative start when the log is shorter than the
    // expected tail.
    ASSERT_GE(lines.size(), expectedTail.size());
    EXPECT_EQ(lines.mid(lines.size() - expectedTail.size()), expectedTail);
    EXPECT_EQ(lines.front(), "开始检测: COM-1, 波特率 = 300");
    EXPECT_TRUE(lines.contains("完成检测: COM-1, 波特率 = 56000, 通讯超时"));
    EXPECT_TRUE(lines.contains("完成检测: COM-1, 波特率 = 115200, 通讯超时"));

    // The answering port and rate become the selection. The search object is released, the port is
    // closed and Timer1 is stopped with its interval back at 300.
    EXPECT_EQ(w->ComboPort->currentText(), "COM3");
    EXPECT_EQ(w->Combt->currentText(), "9600");
    EXPECT_TRUE(w->Command1->isEnabled());
    EXPECT_FALSE(w->oAC) << "released at the end of the search";
    EXPECT_EQ(w->PendingCode, -1);
    EXPECT_FALSE(w->oComm->PortOpen());
    EXPECT_FALSE(w->Timer1->enabled());
    EXPECT_EQ(w->Timer1->interval(), 300);
}

// COM5 opens but was not in the list at load. The port selection stays COM1, and the rate is found
// by its text "115200", which sits at index 11.
TEST_F(SearchDisplayTest, AnAnswerOnAnUnlistedPortSelectsOnlyTheRateByValue) {
    load({1});
    f.serial.openablePorts = {5};  // plugged in after the port list was made
    SimulatedModule module(f.clock, f.serial, 5, 115200);
    launch();
    runSearch();

    EXPECT_EQ(linesSinceLaunch().back(), "检测完成!");
    EXPECT_EQ(w->ComboPort->currentText(), "COM1");
    EXPECT_EQ(w->Combt->currentText(), "115200");
    EXPECT_EQ(w->Combt->currentIndex(), 11);
}

TEST_F(SearchDisplayTest, ASearchThatFindsNothingLogsEveryStepAndChangesNoSelection) {
    load({1});
    f.serial.openablePorts.clear();
    launch();
    runSearch();

    QStringList expected;
    // With no port opening, each of COM1 to COM16 is tried once, at 300 only, and logs a start
    // line and a timeout line. That gives 33 lines including the final one.
    for (int port = 1; port <= 16; ++port) {
        expected << QStringLiteral("开始检测: COM-%1, 波特率 = 300").arg(port)
                 << QStringLiteral("完成检测: COM-%1, 波特率 = 300, 通讯超时").arg(port);
    }
    expected << "检测完成!";
    EXPECT_EQ(linesSinceLaunch(), expected);
    EXPECT_EQ(w->ComboPort->currentText(), "COM1");
    EXPECT_EQ(w->Combt->currentText(), "2400");
    EXPECT_TRUE(w->Command1->isEnabled());
    EXPECT_EQ(w->PendingCode, -1);
    // Unlike after an answer, Timer1's interval here is 10.
    EXPECT_EQ(w->Timer1->interval(), 10);

    // A second launch starts a fresh search from COM1.
    launch();
    f.clock.advance(300);
    EXPECT_EQ(linesSinceLaunch().front(), "开始检测: COM-1, 波特率 = 300");
    EXPECT_FALSE(w->Command1->isEnabled());
}

}  // namespace
}  // namespace zarvel
