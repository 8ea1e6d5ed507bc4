// The request buttons of the main window: the frame each one sends, the PendingCode it leaves,
// the fields it blanks, and what the user is told when nothing can be sent.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <string>
#include <vector>

#include "codec/FrameCodec.h"
#include "console/AppInfo.h"
#include "serial/cComm.h"
#include "tests/support/ConsoleFixture.h"

namespace zarvel {
namespace {

using Button = QPushButton* frmMain::*;
using TextBox = QLineEdit* frmMain::*;
using List = QComboBox* frmMain::*;

// Tests preset PendingCode to this value, so finding it afterwards proves the click left the code
// alone.
constexpr std::int32_t kUntouched = 42;  // a PendingCode no button sets

class RequestsTest : public ::testing::Test {
protected:
    // Opens the port through the window's button, then clearRecord drops the writes made while
    // opening. After that, sent() holds only what the test's clicks produce.
    void SetUp() override {
        f.serial.openablePorts = {1};
        f.settings().setValue("Config/Baudrate", "5");
        w = &f.load();
        w->cmdOpenPort->click();
        ASSERT_TRUE(w->oComm->PortOpen());
        f.serial.clearRecord();
    }

    void click(Button button) { (w->*button)->click(); }

    // Each recorded write, in send order, as spaced hex: the form the case tables use.
    std::vector<std::string> sent() const {
        std::vector<std::string> frames;
        for (const auto& write : f.serial.writes()) frames.push_back(GetHEXString(write.bytes));
        return frames;
    }

    // Clicks a set button; it must send exactly `frame` and leave the acknowledgement code.
    void expectSet(Button button, const char* frame) {
        // Presetting the unused value makes the PendingCode check prove the set wrote 0, rather
        // than leaving an earlier value.
        w->PendingCode = kUntouched;
        f.serial.clearRecord();
        click(button);
        EXPECT_EQ(sent(), std::vector<std::string>{frame});
        EXPECT_EQ(w->PendingCode, 0);
    }

    // Returns an empty string when nothing was sent, so a missing send fails the comparison
    // instead of indexing an empty vector.
    std::string lastSent() const { return sent().empty() ? std::string{} : sent().back(); }

    QString log() const { return w->txtMonitor->toPlainText(); }

    // The one message box shown since the last clear, which must be ours.
    void expectOneBox(const QString& text, QMessageBox::Icon icon) {
        // ASSERT returns from this helper on a count mismatch before front() reads a box that may
        // not exist. The calling test still continues.
        ASSERT_EQ(f.boxes.seen().size(), 1u);
        const auto& box = f.boxes.seen().front();
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.icon, icon);
        EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(box.title, QString::fromUtf8(app::kTitle));
    }

    zarvel::testing::ConsoleFixture f;
    frmMain* w = nullptr;
};

// The serial baud read sends register 00 1F with a count of 1, leaves code 10 and logs the frame
// under the sent label, with no box.
TEST_F(RequestsTest, ReadSendsItsRequestAndLogsIt) {
    w->Command7->click();

    EXPECT_EQ(sent(), std::vector<std::string>{"00 03 00 1F 00 01 B4 1D"});
    EXPECT_EQ(w->PendingCode, 10);
    EXPECT_TRUE(log().endsWith(QStringLiteral("\n发送: \n00 03 00 1F 00 01 B4 1D\n")))
        << log().toStdString();
    EXPECT_TRUE(f.boxes.seen().empty());
}

// Each read must send exactly one frame and leave its own code. It must blank only its listed
// boxes, each to a single space, and clear at most one list.
TEST_F(RequestsTest, EveryReadButtonBlanksItsFieldsSetsItsCodeAndSendsItsFrame) {
    struct Case {
        Button button;
        const char* frame;
        std::int32_t code;
        std::vector<TextBox> blanked;
        // nullptr when the read clears no list, so no list compares equal to it.
        List cleared = nullptr;
    };
    const std::vector<Case> cases = {
        {&frmMain::Command20, "00 03 00 01 00 01 D4 1B", 9, {&frmMain::fhGPRSaddr}},
        {&frmMain::Command7, "00 03 00 1F 00 01 B4 1D", 10, {}},
        {&frmMain::Command26, "00 03 00 20 00 01 84 11", 12, {}},
        {&frmMain::Command29, "00 03 00 21 00 01 D5 D1", 8, {&frmMain::random_ID}},
        {&frmMain::Command65, "00 03 00 22 00 01 25 D1", 50, {}, &frmMain::usart_stop},
        {&frmMain::Command55, "00 03 00 23 00 01 74 11", 51, {}, &frmMain::usart_PS},
        {&frmMain::Command30, "00 03 00 24 00 01 C5 D0", 11, {}},
        {&frmMain::Command31, "00 03 00 27 00 01 35 D0", 13, {&frmMain::CAN_rece_Timer}},
        {&frmMain::Command34, "00 03 00 28 00 01 05 D3", 14, {}, &frmMain::CAN_DATA_TYPE},
        {&frmMain::Command35, "00 03 00 29 00 01 54 13", 15, {}, &frmMain::CAN_DATA_Format},
        {&frmMain::Command8, "00 03 00 28 00 01 05 D3", 2, {&frmMain::CH1}},
        {&frmMain::Command9, "00 03 00 29 00 01 54 13", 3, {&frmMain::CH2}},
        {&frmMain::Command10, "00 03 00 2A 00 01 A4 13", 4, {&frmMain::CH3}},
        {&frmMain::Command11, "00 03 00 2B 00 01 F5 D3", 5, {&frmMain::CH4}},
        {&frmMain::Command12,
         "00 03 00 28 00 04 C5 D0",
         6,
         {&frmMain::CH1, &frmMain::CH2, &frmMain::CH3, &frmMain::CH4}},
        {&frmMain::Command2, "00 03 01 F4 00 01 C5 D5", 31, {&frmMain::just1}},
        {&frmMain::Command14, "00 03 01 F5 00 01 94 15", 32, {&frmMain::just2}},
        {&frmMain::Command16, "00 03 01 F6 00 01 64 15", 33, {&frmMain::just3}},
        {&frmMain::Command18, "00 03 01 F7 00 01 35 D5", 34, {&frmMain::just4}},
        {&frmMain::Command22,
         "00 03 01 F4 00 04 05 D6",
         35,
         {&frmMain::just1, &frmMain::just2, &frmMain::just3, &frmMain::just4}},
    };
    const std::vector<TextBox> allTexts = {
        &frmMain::fhGPRSaddr, &frmMain::random_ID, &frmMain::CAN_rece_Timer,
        &frmMain::CH1,        &frmMain::CH2,       &frmMain::CH3,
        &frmMain::CH4,        &frmMain::just1,     &frmMain::just2,
        &frmMain::just3,      &frmMain::just4};
    const std::vector<List> allLists = {
        &frmMain::usart_stop,      &frmMain::usart_PS, &frmMain::CAN_DATA_TYPE,
        &frmMain::CAN_DATA_Format, &frmMain::bt,       &frmMain::CAN_BRR,
        &frmMain::Comm_protocol};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        // Every box is set to 7 and every list to index 1 before the click, so any blank or
        // cleared selection comes from this button alone.
        for (const TextBox box : allTexts) (w->*box)->setText(QStringLiteral("7"));
        for (const List list : allLists) (w->*list)->setCurrentIndex(1);
        f.serial.clearRecord();

        click(c.button);

        EXPECT_EQ(sent(), std::vector<std::string>{c.frame});
        EXPECT_EQ(w->PendingCode, c.code);
        for (const TextBox box : allTexts) {
            const bool blank =
                std::find(c.blanked.begin(), c.blanked.end(), box) != c.blanked.end();
            EXPECT_EQ((w->*box)->text(), blank ? QStringLiteral(" ") : QStringLiteral("7"))
                << (w->*box)->objectName().toStdString();
        }
        // The serial baud, CAN baud and work mode reads keep their selections.
        for (const List list : allLists) {
            EXPECT_EQ((w->*list)->currentIndex(), list == c.cleared ? -1 : 1)
                << (w->*list)->objectName().toStdString();
        }
    }
    EXPECT_TRUE(f.boxes.seen().empty());
}

struct ListSetCase {
    Button button;
    List list;
    int index;
    const char* frame;
};

// Shared by the send test and the nothing-selected test. The index goes into the value's low byte,
// so 5 on bt sends 00 05 and 8 on CAN_BRR sends 00 08.
const std::vector<ListSetCase>& listSetCases() {
    static const std::vector<ListSetCase> cases = {
        {&frmMain::Command6, &frmMain::bt, 5, "00 06 00 1F 00 05 79 DE"},
        {&frmMain::Command6, &frmMain::bt, 0, "00 06 00 1F 00 00 B9 DD"},
        {&frmMain::Command27, &frmMain::CAN_BRR, 8,
         "00 06 00 20 00 08 88 17"},  // no 43000 rule here
        {&frmMain::Command64, &frmMain::usart_stop, 2, "00 06 00 22 00 02 A9 D0"},
        {&frmMain::Command60, &frmMain::usart_PS, 1, "00 06 00 23 00 01 B8 11"},
        {&frmMain::Command28, &frmMain::Comm_protocol, 1, "00 06 00 24 00 01 09 D0"},
        {&frmMain::Command33, &frmMain::CAN_DATA_TYPE, 1, "00 06 00 28 00 01 C9 D3"},
        {&frmMain::Command36, &frmMain::CAN_DATA_Format, 0, "00 06 00 29 00 00 59 D3"},
    };
    return cases;
}

TEST_F(RequestsTest, DropDownSetSendsTheListIndex) {
    for (const ListSetCase& c : listSetCases()) {
        SCOPED_TRACE(c.frame);
        (w->*c.list)->setCurrentIndex(c.index);
        expectSet(c.button, c.frame);
    }
}

// With index -1, each set refuses: one plain box, no frame, and PendingCode keeps the preset
// value.
TEST_F(RequestsTest, DropDownSetWithNothingSelectedAsksForAChoiceAndSendsNothing) {
    for (const ListSetCase& c : listSetCases()) {
        SCOPED_TRACE(c.frame);
        (w->*c.list)->setCurrentIndex(-1);
        w->PendingCode = kUntouched;
        f.boxes.clear();

        click(c.button);

        expectOneBox(QStringLiteral("请先选择\r\n"), QMessageBox::NoIcon);
        EXPECT_TRUE(sent().empty());
        EXPECT_EQ(w->PendingCode, kUntouched);
    }
}

TEST_F(RequestsTest, TextSetSendsTheBoxValueHighByteFirst) {
    struct Case {
        Button button;
        TextBox box;
        const char* text;
        const char* frame;
    };
    const Case cases[] = {
        // Whole numbers, 0 to 65535.
        {&frmMain::Command21, &frmMain::fhGPRSaddr, "300", "00 06 00 01 01 2C D9 96"},
        {&frmMain::Command21, &frmMain::fhGPRSaddr, "1", "00 06 00 01 00 01 18 1B"},
        {&frmMain::Command21, &frmMain::fhGPRSaddr, "65535", "00 06 00 01 FF FF D8 6B"},
        {&frmMain::Command21, &frmMain::fhGPRSaddr, " 12.5 ",
         "00 06 00 01 00 0C D9 DE"},  // half to even
        {&frmMain::Command32, &frmMain::CAN_rece_Timer, "100", "00 06 00 27 00 64 39 FB"},
        {&frmMain::Command32, &frmMain::CAN_rece_Timer, "0.5", "00 06 00 27 00 00 38 10"},
        {&frmMain::Command32, &frmMain::CAN_rece_Timer, "65535", "00 06 00 27 FF FF 39 A0"},
        // Offsets: tenths as a signed 16-bit value.
        {&frmMain::Command3, &frmMain::just1, "12.7", "00 06 01 F4 00 7F 89 F5"},
        {&frmMain::Command13, &frmMain::just2, "-12.8", "00 06 01 F5 FF 80 D9 85"},
        {&frmMain::Command15, &frmMain::just3, "-0.5", "00 06 01 F6 FF FB 69 A6"},
        {&frmMain::Command17, &frmMain::just4, "0.25", "00 06 01 F7 00 02 B9 D4"},
        {&frmMain::Command3, &frmMain::just1, "0.75", "00 06 01 F4 00 08 C9 D3"},
        {&frmMain::Command3, &frmMain::just1, "1.5", "00 06 01 F4 00 0F 88 11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Only the button's own box counts.
        for (QLineEdit* box :
             {w->fhGPRSaddr, w->CAN_rece_Timer, w->just1, w->just2, w->just3, w->just4}) {
            box->setText(QStringLiteral("not a number"));
        }
        (w->*c.box)->setText(QString::fromUtf8(c.text));
        expectSet(c.button, c.frame);
    }
    EXPECT_TRUE(f.boxes.seen().empty());
}

TEST_F(RequestsTest, SetAllOffsetsWritesFourRegistersInOneFrame) {
    w->just1->setText(QStringLiteral("1"));
    w->just2->setText(QStringLiteral("2"));
    w->just3->setText(QStringLiteral("-1"));
    w->just4->setText(QStringLiteral("0"));

    // Each offset goes out in tenths: 1 is 00 0A, 2 is 00 14, -1 is -10, FF F6, and 0 is 00 00.
    // They follow function 10, start 01 F4, count 00 04 and byte count 08.
    expectSet(&frmMain::Command19, "00 10 01 F4 00 04 08 00 0A 00 14 FF F6 00 00 8D 10");
}

TEST_F(RequestsTest, OffsetResetZeroesTheFourBoxesAndSendsNothing) {
    for (QLineEdit* box : {w->just1, w->just2, w->just3, w->just4})
        box->setText(QStringLiteral("1.5"));
    w->PendingCode = kUntouched;

    // Command24 only rewrites the four offset boxes to 0. No frame goes out, and PendingCode keeps
    // the preset value.
    w->Command24->click();

    for (QLineEdit* box : {w->just1, w->just2, w->just3, w->just4})
        EXPECT_EQ(box->text(), QStringLiteral("0"));
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(w->PendingCode, kUntouched);
}

// The reset writes 55 AA to 01 09 and leaves code 7. The restart writes AA 55 to 00 25 and leaves
// the plain set code 0.
TEST_F(RequestsTest, ResetAndRestartWriteTheirGuardValues) {
    w->Command25->click();
    EXPECT_EQ(lastSent(), "00 06 01 09 55 AA E6 CA");
    EXPECT_EQ(w->PendingCode, 7);

    w->Command38->click();
    EXPECT_EQ(lastSent(), "00 06 00 25 AA 55 27 4F");
    EXPECT_EQ(w->PendingCode, 0);
}

// With the port closed, the read still blanks fhGPRSaddr and sets code 9 before the message.
// Nothing reaches sio_write, and nothing is logged.
TEST_F(RequestsTest, PortClosedShowsTheMessageButKeepsTheBlankAndTheCode) {
    w->cmdClosePort->click();
    w->fhGPRSaddr->setText(QStringLiteral("5"));
    const QString logBefore = log();

    w->Command20->click();

    expectOneBox(QStringLiteral("串口未打开!"), QMessageBox::Information);
    EXPECT_TRUE(f.serial.callsTo("sio_write").empty());
    EXPECT_EQ(w->fhGPRSaddr->text(), QStringLiteral(" "));
    EXPECT_EQ(w->PendingCode, 9);
    EXPECT_EQ(log(), logBefore);
}

// Each refusal shows one warning box that starts with the field's name and a colon and also names
// the range. No frame goes out, and the code stays.
TEST_F(RequestsTest, TextThatCannotBeEncodedIsNamedAndNothingIsSent) {
    struct Case {
        Button button;
        TextBox box;
        const char* text;
        const char* field;
    };
    // 65535.5 rounds to 65536 and -0.6 to -1, both outside 0 to 65535. 3276.8 is 32768 tenths and
    // -3276.9 is -32769, both outside signed 16 bits. 256 and -1 do not fit a station address
    // byte.
    const Case cases[] = {
        {&frmMain::Command21, &frmMain::fhGPRSaddr, " ",
         "帧ID"},  // what a read without answer leaves
        {&frmMain::Command21, &frmMain::fhGPRSaddr, "", "帧ID"},
        {&frmMain::Command21, &frmMain::fhGPRSaddr, "1,000", "帧ID"},
        {&frmMain::Command32, &frmMain::CAN_rece_Timer, "4294967296", "CAN回应溢出时间"},
        // Numbers outside the field's range are refused like text that does not convert.
        {&frmMain::Command21, &frmMain::fhGPRSaddr, "-1", "帧ID"},
        {&frmMain::Command21, &frmMain::fhGPRSaddr, "65536", "帧ID"},
        {&frmMain::Command21, &frmMain::fhGPRSaddr, "70000", "帧ID"},
        {&frmMain::Command32, &frmMain::CAN_rece_Timer, "65535.5",
         "CAN回应溢出时间"},  // rounds to 65536
        {&frmMain::Command32, &frmMain::CAN_rece_Timer, "-0.6", "CAN回应溢出时间"},
        {&frmMain::Command29, &frmMain::Slaveaddr, "256", "站地址"},
        {&frmMain::Command25, &frmMain::Slaveaddr, "-1", "站地址"},
        {&frmMain::Command3, &frmMain::just1, "3276.8", "偏移值1"},  // 32768 tenths
        {&frmMain::Command17, &frmMain::just4, "abc", "偏移值4"},
        {&frmMain::Command19, &frmMain::just3, "-3276.9", "偏移值3"},
        {&frmMain::Command6, &frmMain::Slaveaddr, "", "站地址"},
        {&frmMain::Command20, &frmMain::Slaveaddr, "x", "站地址"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Every box starts valid on each pass, so the one bad value under test is the only cause
        // of the refusal.
        w->fhGPRSaddr->setText(QStringLiteral("1"));
        w->CAN_rece_Timer->setText(QStringLiteral("1"));
        for (QLineEdit* box : {w->just1, w->just2, w->just3, w->just4})
            box->setText(QStringLiteral("0"));
        w->Slaveaddr->setText(QStringLiteral("0"));
        w->bt->setCurrentIndex(5);
        (w->*c.box)->setText(QString::fromUtf8(c.text));
        w->PendingCode = kUntouched;
        f.serial.clearRecord();
        f.boxes.clear();

        click(c.button);

        ASSERT_EQ(f.boxes.seen().size(), 1u);
        const auto& box = f.boxes.seen().front();
        EXPECT_TRUE(box.text.startsWith(QString::fromUtf8(c.field) + QStringLiteral(": ")))
            << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(QStringLiteral(" 到 ")))
            << "names the range: " << box.text.toStdString();
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        EXPECT_EQ(box.title, QString::fromUtf8(app::kTitle));
        EXPECT_TRUE(sent().empty());
        EXPECT_EQ(w->PendingCode, kUntouched);
    }
    // The read stopped by its station address (the last case) blanked nothing either.
    EXPECT_EQ(w->fhGPRSaddr->text(), QStringLiteral("1"));
}

TEST_F(RequestsTest, AFailedOrShortWriteIsLoggedAsFailedNotAsSent) {
    // A timeout, a bad port and a write of 3 bytes, short of the eight-byte frame, each log the
    // frame under the failure label. The code is still set as for a good send.
    for (const int result : {sio::kWriteTimeout, sio::kBadPort, 3}) {
        SCOPED_TRACE(result);
        f.serial.failures["sio_write"] = result;

        w->Command7->click();

        EXPECT_TRUE(log().endsWith(QStringLiteral("\n发送失败: \n00 03 00 1F 00 01 B4 1D\n")))
            << log().toStdString();
        EXPECT_EQ(w->PendingCode, 10);
    }
    // With the failure removed, the same click is logged under the sent label again, so the label
    // depends only on the write result.
    f.serial.failures.erase("sio_write");
    w->Command7->click();
    EXPECT_TRUE(log().endsWith(QStringLiteral("\n发送: \n00 03 00 1F 00 01 B4 1D\n")));
}

TEST_F(RequestsTest, WithoutMonitoringFramesAreSentButNotLogged) {
    // With AllowMonitor off, the send log is skipped, but the frame still goes to the port.
    w->AllowMonitor = false;
    const QString logBefore = log();

    w->Command7->click();

    EXPECT_EQ(sent(), std::vector<std::string>{"00 03 00 1F 00 01 B4 1D"});
    EXPECT_EQ(log(), logBefore);
}

}  // namespace
}  // namespace zarvel
