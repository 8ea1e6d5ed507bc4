// Reply handling of the main window, through the whole path: a request button sets the code,
// the fake port delivers the module's answer, the line goes quiet and the settle timer runs out.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <optional>
#include <string>
#include <vector>

#include "codec/FrameCodec.h"
#include "console/AppInfo.h"
#include "platform/Timer.h"
#include "serial/cComm.h"
#include "tests/support/ConsoleFixture.h"

namespace zarvel {
namespace {

using Button = QPushButton* frmMain::*;
using TextBox = QLineEdit* frmMain::*;
using List = QComboBox* frmMain::*;

// The only port the fake serial layer lets open. answer() queues reads on this port, so the window
// must have it open before any reply is delivered.
constexpr int kPort = 1;

class RepliesTest : public ::testing::Test {
protected:
    // Loads the window with a stored baud setting and opens the port through its own button.
    // ASSERT_TRUE ends SetUp if the port stays closed, so no test runs against a closed port.
    void SetUp() override {
        f.serial.openablePorts = {kPort};
        f.settings().setValue("Config/Baudrate", "5");
        w = &f.load();
        w->cmdOpenPort->click();
        ASSERT_TRUE(w->oComm->PortOpen());
    }

    // Clicks through a pointer to member, so case tables can name a button as &frmMain::CommandN
    // before any window exists.
    void click(Button button) { (w->*button)->click(); }

    // The module's answer arrives; a second later the line has been quiet for more than 100 ms
    // and the 300 ms settle interval has run out.
    void answer(const Bytes& bytes) {
        f.serial.queueRead(kPort, bytes);
        // One second covers both the quiet gap and the settle interval, so the reply has been
        // parsed when this returns. ParseRunsOneSettleIntervalAfterTheLastBurst pins the exact 300
        // ms.
        f.clock.advance(1000);
    }
    // Appends the CRC to the spaced hex payload before delivery. Tests that need a wrong or
    // hand-made CRC call answer() with raw bytes instead.
    void answerSealed(const char* payload) { answer(GetSealedFrame(payload)); }

    QString log() const { return w->txtMonitor->toPlainText(); }
    QString text(TextBox box) const { return (w->*box)->text(); }

    // Everything a reply can change on the screen.
    QStringList screen() const {
        // Takes every text box, then the current index of every list, in a fixed order. Two
        // snapshots compare equal only if no reply touched any field.
        QStringList values;
        for (const TextBox box :
             {&frmMain::CH1, &frmMain::CH2, &frmMain::CH3, &frmMain::CH4, &frmMain::just1,
              &frmMain::just2, &frmMain::just3, &frmMain::just4, &frmMain::random_ID,
              &frmMain::fhGPRSaddr, &frmMain::CAN_rece_Timer}) {
            values << text(box);
        }
        for (const List list :
             {&frmMain::bt, &frmMain::Comm_protocol, &frmMain::CAN_BRR, &frmMain::CAN_DATA_TYPE,
              &frmMain::CAN_DATA_Format, &frmMain::usart_stop, &frmMain::usart_PS}) {
            values << QString::number((w->*list)->currentIndex());
        }
        return values;
    }

    zarvel::testing::ConsoleFixture f;
    frmMain* w = nullptr;
};

// One decode check. The button sets the pending code, reply is the payload before sealing, and
// shown is the text expected in target.
struct TextCase {
    Button button;
    const char* reply;  // without CRC
    TextBox target;
    const char* shown;
};

// Channels hold signed tenths: 00 FD is 253, shown 25.3; FF FB is -5, shown -0.5; 80 00 is -32768,
// shown -3276.8. The F8 00 that gives the error text on a channel gives -2048, shown -204.8, on an
// offset.
TEST_F(RepliesTest, RegisterValuesAreShownAsTheirTexts) {
    const TextCase cases[] = {
        // Channels: signed tenths, F8 00 is the sensor fault.
        {&frmMain::Command8, "00 03 02 00 FD", &frmMain::CH1, "25.3"},
        {&frmMain::Command8, "00 03 02 FF FB", &frmMain::CH1, "-0.5"},
        {&frmMain::Command8, "00 03 02 00 00", &frmMain::CH1, "0"},
        {&frmMain::Command8, "00 03 02 80 00", &frmMain::CH1, "-3276.8"},
        {&frmMain::Command8, "00 03 02 7F FF", &frmMain::CH1, "3276.7"},
        {&frmMain::Command8, "00 03 02 F8 00", &frmMain::CH1, "错误"},
        {&frmMain::Command9, "00 03 02 00 FA", &frmMain::CH2, "25"},
        {&frmMain::Command10, "00 03 02 F8 00", &frmMain::CH3, "错误"},
        {&frmMain::Command11, "00 03 02 FF F6", &frmMain::CH4, "-1"},
        // Offsets: signed tenths with no fault value.
        {&frmMain::Command2, "00 03 02 F8 00", &frmMain::just1, "-204.8"},
        {&frmMain::Command2, "00 03 02 00 7F", &frmMain::just1, "12.7"},
        {&frmMain::Command14, "00 03 02 FF 80", &frmMain::just2, "-12.8"},
        {&frmMain::Command16, "00 03 02 00 0F", &frmMain::just3, "1.5"},
        {&frmMain::Command18, "00 03 02 FF FB", &frmMain::just4, "-0.5"},
        // Unsigned values.
        {&frmMain::Command29, "00 03 02 FF FF", &frmMain::random_ID, "65535"},
        {&frmMain::Command29, "00 03 02 01 00", &frmMain::random_ID, "256"},
        {&frmMain::Command20, "00 03 02 01 2C", &frmMain::fhGPRSaddr, "300"},
        {&frmMain::Command31, "00 03 02 00 64", &frmMain::CAN_rece_Timer, "100"},
        {&frmMain::Command31, "00 03 02 00 00", &frmMain::CAN_rece_Timer, "0"},
    };
    // The cases run in turn on one window. Each of these reads blanks its target when clicked, so
    // the check sees only this reply's value.
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.reply);
        click(c.button);
        answerSealed(c.reply);
        EXPECT_EQ(text(c.target), QString::fromUtf8(c.shown));
    }
}

TEST_F(RepliesTest, ReadAllFillsTheFourTargetsInTurn) {
    // Byte count 08 carries four registers, given to the four targets in order. The same F8 00
    // shows the error text among the channels but -204.8 among the offsets.
    const char* reply = "00 03 08 00 FD F8 00 FF FB 80 00";

    w->Command12->click();
    answerSealed(reply);
    EXPECT_EQ(QStringList({w->CH1->text(), w->CH2->text(), w->CH3->text(), w->CH4->text()}),
              QStringList({"25.3", "错误", "-0.5", "-3276.8"}));

    w->Command22->click();
    answerSealed(reply);
    EXPECT_EQ(QStringList({w->just1->text(), w->just2->text(), w->just3->text(), w->just4->text()}),
              QStringList({"25.3", "-204.8", "-0.5", "-3276.8"}));
}

// The low byte of the register becomes the list index only when the list has that many entries;
// otherwise the index set before the click stays.
TEST_F(RepliesTest, ListIndexRepliesSelectByteFourWhenTheListHasIt) {
    struct Case {
        Button button;
        List list;
        int before;
        const char* reply;
        int after;
    };
    // 00 0C asks for index 12, so bt keeps 2. Comm_protocol keeps 1 when asked for 2. usart_stop
    // ends at -1 because its read button clears it and index 3 is not taken.
    const Case cases[] = {
        {&frmMain::Command7, &frmMain::bt, 2, "00 03 02 00 03", 3},
        {&frmMain::Command7, &frmMain::bt, 2, "00 03 02 01 05", 5},  // byte 3 is not used
        {&frmMain::Command7, &frmMain::bt, 2, "00 03 02 00 08", 5},  // "43000" becomes "9600"
        {&frmMain::Command7, &frmMain::bt, 2, "00 03 02 00 0C", 2},  // no thirteenth entry
        {&frmMain::Command26, &frmMain::CAN_BRR, 0, "00 03 02 00 08", 8},
        {&frmMain::Command30, &frmMain::Comm_protocol, 0, "00 03 02 00 01", 1},
        {&frmMain::Command30, &frmMain::Comm_protocol, 1, "00 03 02 00 02", 1},
        {&frmMain::Command65, &frmMain::usart_stop, 0, "00 03 02 00 02", 2},
        {&frmMain::Command65, &frmMain::usart_stop, 0, "00 03 02 00 03",
         -1},  // the read cleared it
        {&frmMain::Command55, &frmMain::usart_PS, 0, "00 03 02 00 02", 2},
        {&frmMain::Command34, &frmMain::CAN_DATA_TYPE, 0, "00 03 02 00 01", 1},
        {&frmMain::Command35, &frmMain::CAN_DATA_Format, 0, "00 03 02 00 01", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        (w->*c.list)->setCurrentIndex(c.before);
        click(c.button);
        answerSealed(c.reply);
        // The list's object name tells which case failed, since the same reply text repeats across
        // lists.
        EXPECT_EQ((w->*c.list)->currentIndex(), c.after)
            << (w->*c.list)->objectName().toStdString();
    }
}

// Command6 sends a set and leaves PendingCode 0. Its echo is logged with its CRC but changes no
// field, and bt keeps the index 5 it sent.
TEST_F(RepliesTest, EveryValidFrameIsLoggedAndASetEchoChangesNothing) {
    w->bt->setCurrentIndex(5);
    w->Command6->click();
    const QStringList before = screen();

    answerSealed("00 06 00 1F 00 05");

    EXPECT_EQ(w->PendingCode, 0);
    EXPECT_EQ(screen(), before);
    // endsWith makes sure the receive block is the last thing logged: a label line, then the
    // sealed frame in hex.
    EXPECT_TRUE(log().endsWith(QStringLiteral("\n接收: \n00 06 00 1F 00 05 79 DE\n")))
        << log().toStdString();
}

// Flipping the lowest bit of the last CRC byte makes the frame fail the check. It is neither
// logged nor decoded, and random_ID keeps the single-space blank its read button left.
TEST_F(RepliesTest, BadCrcIsDroppedSilentlyAndTheNextValidFrameStillDecodes) {
    w->Command29->click();
    const QString logBefore = log();
    Bytes corrupt = GetSealedFrame("00 03 02 01 00");
    corrupt.back() ^= 0x01;

    answer(corrupt);
    EXPECT_EQ(w->random_ID->text(), QStringLiteral(" "));
    EXPECT_EQ(log(), logBefore);

    // The code stays in force: each further valid answer is decoded the same way.
    answerSealed("00 03 02 01 00");
    EXPECT_EQ(w->random_ID->text(), QStringLiteral("256"));
    answerSealed("00 03 02 FF FF");
    EXPECT_EQ(w->random_ID->text(), QStringLiteral("65535"));
    // 8 is the code Command29 leaves. A valid answer does not clear it, which is why the second
    // answer decodes too.
    EXPECT_EQ(w->PendingCode, 8);
    // Only the two valid frames added receive labels; the corrupt one added none.
    EXPECT_EQ(log().count(QStringLiteral("接收: ")), 2);
}

// Takes of one or two bytes cannot hold a register and a CRC. None is logged, and the blank stays.
TEST_F(RepliesTest, TooShortTakesAreDroppedSilently) {
    w->Command29->click();
    const QString logBefore = log();
    for (const Bytes& take : {Bytes{0x00}, Bytes{0x00, 0x03}, Bytes{0xFF, 0xFF}}) {
        answer(take);
        EXPECT_EQ(w->random_ID->text(), QStringLiteral(" "));
    }
    EXPECT_EQ(log(), logBefore);
}

// The watcher records the fake clock time of the latest OnComm, so the 300 ms is measured from the
// moment the bytes arrived, not from the queueRead call.
TEST_F(RepliesTest, ParseRunsOneSettleIntervalAfterTheLastBurst) {
    std::optional<std::uint64_t> lastOnComm;
    const Subscription watch = w->oComm->OnComm.connect([&] { lastOnComm = f.clock.now(); });
    w->Command29->click();

    f.serial.queueRead(kPort, GetSealedFrame("00 03 02 01 00"));
    // advanceUntil steps the clock until the predicate holds and fails after 1000 ms. Once the
    // bytes are in, the settle timer must be running.
    ASSERT_TRUE(f.clock.advanceUntil([&] { return lastOnComm.has_value(); }, 1000));
    EXPECT_TRUE(w->Timer1->enabled());
    // At 299 ms the timer has not fired and the blank remains. One more millisecond fires it: the
    // reply is parsed and Timer1 stops.
    f.clock.advance(299);
    EXPECT_EQ(w->random_ID->text(), QStringLiteral(" "));
    f.clock.advance(1);
    EXPECT_EQ(w->random_ID->text(), QStringLiteral("256"));
    EXPECT_FALSE(w->Timer1->enabled());
}

// Two sealed frames 50 ms apart fall within one settle interval. They are parsed as one 14-byte
// buffer, and its last pair is not the CRC of the rest.
TEST_F(RepliesTest, BurstsWithinTheSettleIntervalAreTakenAsOneFrame) {
    int onComms = 0;
    const Subscription watch = w->oComm->OnComm.connect([&] { ++onComms; });
    w->Command29->click();
    const QString logBefore = log();

    f.serial.queueRead(kPort, GetSealedFrame("00 03 02 01 00"));
    ASSERT_TRUE(f.clock.advanceUntil([&] { return onComms == 1; }, 1000));
    f.clock.advance(50);
    f.serial.queueRead(kPort, GetSealedFrame("00 03 02 FF FF"));
    ASSERT_TRUE(f.clock.advanceUntil([&] { return onComms == 2; }, 1000));
    f.clock.advance(1000);

    // Both answers together fail the CRC test: nothing is decoded or logged.
    EXPECT_EQ(w->random_ID->text(), QStringLiteral(" "));
    EXPECT_EQ(log(), logBefore);
    // DataLen 0 shows the combined buffer was taken off the port even though nothing was decoded.
    EXPECT_EQ(w->oComm->DataLen(), 0);
}

// 83 is the read function with its high bit set. Whatever request is pending, such an answer is
// logged but leaves every field unchanged and shows no message box.
TEST_F(RepliesTest, ExceptionRepliesAreLoggedButDecodeIntoNothing) {
    for (const Button button : {&frmMain::Command12, &frmMain::Command22, &frmMain::Command29,
                                &frmMain::Command7, &frmMain::Command25}) {
        click(button);
        const QStringList before = screen();
        // Cleared after the click, so only boxes raised by the reply are counted.
        f.boxes.clear();

        answerSealed("00 83 02");

        EXPECT_EQ(screen(), before);
        EXPECT_TRUE(f.boxes.seen().empty());
        EXPECT_TRUE(
            log().endsWith(QStringLiteral("\n接收: \n") +
                           QString::fromStdString(GetHEXString(GetSealedFrame("00 83 02"))) +
                           QStringLiteral("\n")));
    }
}

TEST_F(RepliesTest, AFrameThatEndsEarlyLeavesTheTargetsItDoesNotReach) {
    // Two of four registers: the third and fourth channels, whose bytes would be the CRC and
    // beyond, keep their blanks.
    w->Command12->click();
    // Command12 asks for four channels but gets two: 00 FD as 25.3, and 00 0A, ten tenths, as 1.
    answerSealed("00 03 04 00 FD 00 0A");
    EXPECT_EQ(w->CH1->text(), QStringLiteral("25.3"));
    EXPECT_EQ(w->CH2->text(), QStringLiteral("1"));
    EXPECT_EQ(w->CH3->text(), QStringLiteral(" "));
    EXPECT_EQ(w->CH4->text(), QStringLiteral(" "));

    // A frame without a whole register: no target shows a value left from an earlier decode.
    w->bt->setCurrentIndex(3);
    for (const Button button :
         {&frmMain::Command8, &frmMain::Command2, &frmMain::Command29, &frmMain::Command7}) {
        click(button);
        const QStringList before = screen();
        const int logged = log().count(QStringLiteral("接收: "));

        // 00 03 has neither a byte count nor data. Sealed, it passes the CRC and is logged once,
        // but no target changes.
        answerSealed("00 03");

        EXPECT_EQ(screen(), before);
        EXPECT_EQ(log().count(QStringLiteral("接收: ")), logged + 1);
    }
}

TEST_F(RepliesTest, ResetEchoWithTheGuardIsConfirmedBeforeItIsLogged) {
    // Records how many boxes had been shown at each log change. It is cleared after the click to
    // drop the send's own entry, so its first value shows whether the box came before the receive
    // entry.
    std::vector<std::size_t> boxesWhenLogged;
    QObject::connect(w->txtMonitor, &QPlainTextEdit::textChanged,
                     [&] { boxesWhenLogged.push_back(f.boxes.seen().size()); });

    w->Command25->click();
    boxesWhenLogged.clear();
    // 55 AA written to register 01 09 is what Command25 sends, so this echo matches the request.
    answerSealed("00 06 01 09 55 AA");

    ASSERT_EQ(f.boxes.seen().size(), 1u);
    const auto& box = f.boxes.seen().front();
    EXPECT_EQ(box.text, QStringLiteral("复位成功"));
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(box.title, QString::fromUtf8(app::kTitle));
    ASSERT_FALSE(boxesWhenLogged.empty());
    EXPECT_EQ(boxesWhenLogged.front(), 1u);
    EXPECT_TRUE(log().endsWith(QStringLiteral("\n接收: \n00 06 01 09 55 AA E6 CA\n")));
}

TEST_F(RepliesTest, ResetEchoWithoutTheGuardOrTooShortShowsNothingButIsLogged) {
    // 55 AB and 54 AA each differ from the guard in one byte, and 00 06 01 stops before the value.
    // Each is logged with its CRC, but no box appears.
    for (const char* echo : {"00 06 01 09 55 AB", "00 06 01 09 54 AA", "00 06 01"}) {
        SCOPED_TRACE(echo);
        w->Command25->click();
        f.boxes.clear();

        answerSealed(echo);

        EXPECT_TRUE(f.boxes.seen().empty());
        EXPECT_TRUE(log().endsWith(QString::fromStdString(GetHEXString(GetSealedFrame(echo))) +
                                   QStringLiteral("\n")));
    }
}

TEST_F(RepliesTest, WhileASearchRunsItsEngineTakesTheReplies) {
    // Closing the port first lets Command1 open it itself. The probe's answer is then logged under
    // the search's own label, never under the window's receive label, and the search ends.
    w->cmdClosePort->click();
    w->Command1->click();  // the search opens COM1 at 300 baud and sends its probe
    ASSERT_TRUE(w->searchRunning());
    ASSERT_TRUE(f.clock.advanceUntil([&] { return w->oComm->PortOpen(); }, 1000));
    const QString logBefore = log();

    answerSealed("00 03 0A 00 00 00 00 00 00 00 00 00 00");

    EXPECT_TRUE(log().contains(QStringLiteral("收到: ")));
    EXPECT_FALSE(log().mid(logBefore.size()).contains(QStringLiteral("接收: ")));
    EXPECT_FALSE(w->searchRunning());
}

// After a search the code stays -1 until the next request. A late reply that arrives then is
// taken at once, so it cannot join the next answer and spoil it.
TEST_F(RepliesTest, BytesArrivingAfterASearchAreTakenAndLoggedButDecodeNothing) {
    w->Command29->click();
    // Setting -1 after the click recreates the code a finished search leaves.
    w->PendingCode = -1;
    const QStringList before = screen();

    answerSealed("00 03 02 01 00");

    // DataLen 0 means the reply was taken at once. It is logged, but random_ID keeps its blank.
    EXPECT_EQ(w->oComm->DataLen(), 0);
    EXPECT_EQ(screen(), before);
    EXPECT_TRUE(log().endsWith(QStringLiteral("\n接收: \n00 03 02 01 00 84 14\n")))
        << log().toStdString();

    // The next request decodes normally, so the earlier bytes did not stay in the buffer.
    w->Command29->click();
    answerSealed("00 03 02 FF FF");
    EXPECT_EQ(w->random_ID->text(), QStringLiteral("65535"));
}

// Frames that pass the CRC but do not answer the request are logged and decode nothing; a read
// answer shorter than asked fills only the targets its data reach.
TEST_F(RepliesTest, OnlyAFrameThatAnswersTheRequestIsDecoded) {
    // Frames carry their CRC as given. Every one is logged, so each passes the CRC check; only the
    // match against the request keeps it off the screen.
    struct Case {
        const char* name;
        Button button;
        Bytes frame;  // CRC included
    };
    const Case cases[] = {
        {"CRC as the random ID", &frmMain::Command29, {0x00, 0x03, 0x02, 0xF0, 0xF1}},
        {"CRC as the stop bits", &frmMain::Command65, {0x00, 0x03, 0x42, 0xF1, 0x01}},
        {"another station", &frmMain::Command29, GetSealedFrame("01 03 02 12 34")},
        {"another function", &frmMain::Command29, GetSealedFrame("00 04 02 12 34")},
        {"byte count beyond the data", &frmMain::Command7, GetSealedFrame("00 03 04 00 03")},
        {"a write echo under a read", &frmMain::Command22, GetSealedFrame("00 10 01 F4 00 04")},
        {"a read answer under a set", &frmMain::Command6, GetSealedFrame("00 03 02 00 03")},
        {"a six-byte frame under the reset",
         &frmMain::Command25,
         {0x00, 0x06, 0x4E, 0x6A, 0x55, 0xAA}},
        {"the restart's echo under the reset", &frmMain::Command25,
         GetSealedFrame("00 06 00 25 55 AA")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both lists are reset each pass, so the cases that read bt or clear usart_stop start from
        // the same selection.
        w->bt->setCurrentIndex(2);
        w->usart_stop->setCurrentIndex(0);
        click(c.button);
        const QStringList before = screen();
        f.boxes.clear();

        answer(c.frame);

        EXPECT_EQ(screen(), before);
        EXPECT_TRUE(f.boxes.seen().empty());
        EXPECT_TRUE(log().endsWith(QStringLiteral("接收: \n") +
                                   QString::fromStdString(GetHEXString(c.frame)) +
                                   QStringLiteral("\n")));
    }

    // One register under a read of four: the second pair would be the CRC.
    w->Command12->click();
    // The last pair is taken as the CRC. Only the first register reaches a target, and the other
    // three channels keep the blank Command12 left.
    answer({0x00, 0x03, 0x02, 0x00, 0xFD, 0x44, 0x05});
    EXPECT_EQ(QStringList({w->CH1->text(), w->CH2->text(), w->CH3->text(), w->CH4->text()}),
              QStringList({"25.3", " ", " ", " "}));
}

// The gate compares what the request asked: an answer announcing more registers than were
// asked for (the probe's ten data bytes after a one-register read) and an echo of another
// register are logged and shown nowhere.
TEST_F(RepliesTest, AReplyAnnouncingMoreThanAskedOrEchoingAnotherRegisterIsNotShown) {
    struct Case {
        const char* name;
        Button button;
        Bytes frame;  // CRC included
    };
    // 0A announces ten data bytes, five registers, against one or four asked for. 04 announces two
    // against one. 01 0A is a different register from the reset's 01 09.
    const Case cases[] = {
        {"the probe's answer under the random ID", &frmMain::Command29,
         GetSealedFrame("00 03 0A 01 00 00 00 00 00 00 00 00 00")},
        {"five registers under a read of four channels", &frmMain::Command12,
         GetSealedFrame("00 03 0A 00 FD 00 FD 00 FD 00 FD 00 FD")},
        {"two registers under the serial baud rate", &frmMain::Command7,
         GetSealedFrame("00 03 04 00 03 00 03")},
        {"the guard echoed from another register under the reset", &frmMain::Command25,
         GetSealedFrame("00 06 01 0A 55 AA")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // bt is reset, so the Command7 case starts from a known index that the two-register reply
        // must not change.
        w->bt->setCurrentIndex(2);
        click(c.button);
        const QStringList before = screen();
        f.boxes.clear();

        answer(c.frame);

        EXPECT_EQ(screen(), before);
        EXPECT_TRUE(f.boxes.seen().empty());
        EXPECT_TRUE(log().endsWith(QStringLiteral("接收: \n") +
                                   QString::fromStdString(GetHEXString(c.frame)) +
                                   QStringLiteral("\n")));
    }
}

TEST_F(RepliesTest, WithoutMonitoringValidFramesAreDecodedButNotLogged) {
    // With AllowMonitor off, the receive log is skipped but the decode still runs: 01 00 still
    // shows as 256.
    w->AllowMonitor = false;
    w->Command29->click();
    const QString logBefore = log();

    answerSealed("00 03 02 01 00");

    EXPECT_EQ(w->random_ID->text(), QStringLiteral("256"));
    EXPECT_EQ(log(), logBefore);
}

}  // namespace
}  // namespace zarvel
