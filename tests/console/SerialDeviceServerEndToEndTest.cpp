// The real main window reaching the module simulator through Debian's ser2net, a real serial
// device server, started by each test on 127.0.0.1 in front of the simulator's pseudo-terminal:
// the ports-folder entry of a COM number is a small file holding the server's address, raw or
// RFC 2217, and the window opens that COM number as it opens a local one. Servers of the test's
// own that never answer show the window going on while a server's port connects.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <memory>
#include <string>

#include "platform/PortPaths.h"
#include "serial/cComm.h"
#include "tests/platform/LoopbackServer.h"
#include "tests/support/LiveConsoleTest.h"
#include "tests/support/Ser2netServer.h"

namespace zarvel {
namespace {

using testing::Ser2netServer;

// The COM number whose entry holds the server's address; the simulator has no entry of its own.
constexpr int kServerCom = 42;
// A deadline only: every wait ends as soon as its condition holds.
constexpr int kDeadlineMs = 10000;
// The module's own rate, index 6 of the window's rate lists. The simulator answers only at its
// own rate, so an answer through an RFC 2217 server proves the window's rate reached the line.
const QString kModuleRate = QStringLiteral("19200");
constexpr int kModuleRateIndex = 6;

const char* modeName(Ser2netServer::Mode mode) {
    return mode == Ser2netServer::Mode::Raw ? "raw" : "rfc2217";
}

class SerialDeviceServerEndToEndTest : public testing::LiveConsoleTest {
protected:
    void SetUp() override {
        LiveConsoleTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue("Config/Baudrate", QString::number(kModuleRateIndex));
    }

    void TearDown() override {
        window.reset();
        server.reset();
        unanswering.reset();
        LiveConsoleTest::TearDown();
    }

    // The strict simulator at the module's rate, and ser2net in front of it in `mode`. A raw
    // server's line is fixed at the module's rate; an RFC 2217 server's starts at 9600 and is set
    // by the window.
    void startServer(Ser2netServer::Mode mode) {
        if (simulator.state() == QProcess::NotRunning) {
            ASSERT_NO_FATAL_FAILURE(startSimulator(0, {"--strict", "--baud", kModuleRate}));
        }
        const std::string line =
            mode == Ser2netServer::Mode::Raw ? kModuleRate.toStdString() + "n81" : "9600n81";
        server = std::make_unique<Ser2netServer>(ZARVEL_SER2NET_PATH, mode,
                                                 simulatorDevice.toStdString(), line);
        ASSERT_TRUE(server->started()) << server->log();
        writeEntry(kServerCom, server->addressText());
    }

    // Makes the ports-folder entry COM<com> a text file holding `text`, as `assign` does.
    static void writeEntry(int com, const std::string& text) {
        std::filesystem::create_directories(portsFolder());
        std::ofstream(portsFolderEntry(com)) << text << "\n";
    }

    // Opens the window, chooses COM<com> and presses "打开".
    void openWindowOn(int com) {
        ASSERT_NO_FATAL_FAILURE(chooseInNewWindow(com));
        ASSERT_NO_FATAL_FAILURE(pressOpen());
    }

    // Opens the window (on `library`, by default the fixture's) and chooses COM<com>.
    void chooseInNewWindow(int com, SerialLibrary* library = nullptr) {
        openWindow(library);
        const int entry = window->ComboPort->findText(QStringLiteral("COM%1").arg(com));
        ASSERT_GE(entry, 0) << "COM" << com << " is not listed";
        window->ComboPort->setCurrentIndex(entry);
        ASSERT_EQ(window->Combt->currentText(), kModuleRate);
    }

    // Presses "打开" and waits while the server's port connects, off the window's thread.
    void pressOpen() {
        window->cmdOpenPort->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->oComm->busy(); }, kDeadlineMs));
    }

    // Reads the module's serial rate with the panel "串口波特率" and waits for the answer.
    void readSerialRate() {
        const int before = log().count(QStringLiteral("接收: "));
        window->bt->setCurrentIndex(0);
        window->Command7->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return log().count(QStringLiteral("接收: ")) > before; },
                                    kDeadlineMs))
            << "no answer through " << server->addressText() << "\n"
            << server->log() << simulatorOutput();
        EXPECT_EQ(window->bt->currentText(), kModuleRate);
    }

    void expectPanelClosed() const {
        EXPECT_FALSE(window->oComm->PortOpen());
        EXPECT_TRUE(window->ComboPort->isEnabled());
        EXPECT_TRUE(window->cmdOpenPort->isEnabled());
        EXPECT_FALSE(window->cmdClosePort->isEnabled());
    }

    std::unique_ptr<Ser2netServer> server;
    // A library whose connect and negotiation would wait a day, and the server it does not hear.
    std::unique_ptr<RoutingSerialLibrary> unanswering;
};

TEST_F(SerialDeviceServerEndToEndTest, TheWindowOpensAServersPortByItsComNumberAndReadsASetting) {
    for (const auto mode : {Ser2netServer::Mode::Raw, Ser2netServer::Mode::Rfc2217}) {
        SCOPED_TRACE(modeName(mode));
        ASSERT_NO_FATAL_FAILURE(startServer(mode));
        ASSERT_NO_FATAL_FAILURE(openWindowOn(kServerCom));
        ASSERT_TRUE(window->oComm->PortOpen()) << server->log();
        EXPECT_FALSE(window->cmdOpenPort->isEnabled());
        EXPECT_TRUE(window->cmdClosePort->isEnabled());
        // Hovering the chosen entry, or the drop-down itself, shows where the port is.
        const QString address = QString::fromStdString(server->addressText());
        EXPECT_TRUE(window->ComboPort->toolTip().startsWith(address + ": serial device server"))
            << window->ComboPort->toolTip().toStdString();
        EXPECT_EQ(window->ComboPort->toolTip(),
                  window->ComboPort->currentData(Qt::ToolTipRole).toString());

        ASSERT_NO_FATAL_FAILURE(readSerialRate());
        EXPECT_TRUE(log().contains(QStringLiteral("发送: \n00 03 00 1F 00 01 B4 1D\n")));

        window->cmdClosePort->click();
        expectPanelClosed();
        window.reset();
        server.reset();
    }
}

// Stopping the server by its pid closes the connection, as unplugging an adapter ends its device.
TEST_F(SerialDeviceServerEndToEndTest, LosingTheServerIsReportedOnceAndThePortOpensAgainOnceBack) {
    for (const auto mode : {Ser2netServer::Mode::Raw, Ser2netServer::Mode::Rfc2217}) {
        SCOPED_TRACE(modeName(mode));
        ASSERT_NO_FATAL_FAILURE(startServer(mode));
        ASSERT_NO_FATAL_FAILURE(openWindowOn(kServerCom));
        ASSERT_TRUE(window->oComm->PortOpen()) << server->log();
        ASSERT_NO_FATAL_FAILURE(readSerialRate());

        server->stop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return log().contains(QStringLiteral("串口已断开!")); },
                                    kDeadlineMs));
        expectPanelClosed();
        EXPECT_TRUE(window->Command1->isEnabled());

        // The server back (at another port, so its entry is written anew): "打开" reaches it.
        ASSERT_NO_FATAL_FAILURE(startServer(mode));
        ASSERT_NO_FATAL_FAILURE(pressOpen());
        ASSERT_TRUE(window->oComm->PortOpen()) << server->log();
        ASSERT_NO_FATAL_FAILURE(readSerialRate());
        EXPECT_EQ(log().count(QStringLiteral("串口已断开!")), 1);
        window.reset();
        server.reset();
    }
}

// Nothing listens at the address: the entry is listed all the same (the list connects to
// nothing), and "打开" fails as it does on a port that cannot be opened: no message, the panel
// stays closed, and both choices are stored.
TEST_F(SerialDeviceServerEndToEndTest, AServerThatRefusesGivesTheWindowsUsualOpenFailure) {
    for (const char* scheme : {"tcp", "rfc2217"}) {
        SCOPED_TRACE(scheme);
        writeEntry(kServerCom, std::string(scheme) +
                                   "://127.0.0.1:" + std::to_string(testing::freeLoopbackPort()));
        QSettings(settingsPath(), QSettings::IniFormat).remove("Config/ComPort");
        ASSERT_NO_FATAL_FAILURE(openWindowOn(kServerCom));

        expectPanelClosed();
        EXPECT_TRUE(boxes.seen().empty());
        EXPECT_FALSE(log().contains(QStringLiteral("串口已断开!")));
        const QSettings settings(settingsPath(), QSettings::IniFormat);
        EXPECT_EQ(settings.value("Config/ComPort").toString(),
                  QString::number(window->ComboPort->currentIndex()));
        EXPECT_EQ(settings.value("Config/Baudrate").toString(), QString::number(kModuleRateIndex));
        window.reset();
    }
}

// A server that takes the connection and never negotiates, and a host that never answers the
// connect, behind a library that would wait a day for either: "打开" returns at once, the window
// goes on answering while the port connects and cannot be opened twice, and closing the window
// ends the program at once, the connect abandoned.
TEST_F(SerialDeviceServerEndToEndTest,
       AServerPortThatNeverAnswersLeavesTheWindowWorkingAndClosable) {
    constexpr std::int32_t kADayMs = 24 * 3600 * 1000;
    testing::LoopbackServer silent([](int fd, const std::atomic<bool>& stopping) {
        testing::loopback::drainUntilGone(fd, stopping);
    });
    testing::FullListener noAnswer;
    const struct {
        const char* name;
        std::string address;
    } cases[] = {{"never negotiates", silent.address("rfc2217")},
                 {"never answers the connect", noAnswer.address()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeEntry(kServerCom, c.address);
        unanswering = std::make_unique<RoutingSerialLibrary>(
            TermiosSerialLibrary::Options{}, NetworkSerialLibrary::Options{kADayMs, kADayMs});
        ASSERT_NO_FATAL_FAILURE(chooseInNewWindow(kServerCom, unanswering.get()));

        window->cmdOpenPort->click();
        ASSERT_TRUE(window->oComm->busy());
        EXPECT_FALSE(window->oComm->PortOpen());
        EXPECT_FALSE(window->cmdOpenPort->isEnabled());
        EXPECT_FALSE(window->ComboPort->isEnabled());
        EXPECT_FALSE(window->cmdClosePort->isEnabled());
        EXPECT_EQ(window->cursor().shape(), Qt::BusyCursor);

        // The event loop keeps turning while the port connects: a timer's ticks come, the log
        // clears, and "打开" pressed again does nothing.
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        window->Command23->click();
        window->cmdOpenPort->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 20; }, kDeadlineMs));
        EXPECT_TRUE(window->oComm->busy());
        EXPECT_EQ(log(), QStringLiteral(" "));

        // Closing it: the window goes and the program's event loop returns, while the server
        // still holds the connection unanswered. Waiting for the connect would take a day.
        frmMain* closing = window.release();
        closing->setAttribute(Qt::WA_DeleteOnClose);
        QEventLoop program;
        QObject::connect(closing, &QObject::destroyed, &program, &QEventLoop::quit);
        QTimer::singleShot(0, closing, &QWidget::close);
        program.exec();
        const QSettings settings(settingsPath(), QSettings::IniFormat);
        EXPECT_EQ(settings.value("Config/Baudrate").toString(), QString::number(kModuleRateIndex));
        unanswering.reset();
    }
    EXPECT_EQ(silent.accepted(), 1);  // one connection for the one attempt
}

}  // namespace
}  // namespace zarvel
