// The real main window on the programs' serial library, real timers and the real clock searching
// for the module simulator, which answers only at its own rate: on COM3, a local port, and behind
// serial device servers whose addresses COM entries hold.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/TelnetChannel.h"
#include "serial/cComm.h"
#include "tests/platform/ComPortServer.h"
#include "tests/platform/LoopbackServer.h"
#include "tests/support/LiveConsoleTest.h"
#include "tests/support/Ser2netServer.h"

namespace zarvel {
namespace {

namespace fs = std::filesystem;

constexpr int kSimulatorCom = 3;
// A deadline only: the wait ends as soon as the search has ended.
constexpr int kSearchDeadlineMs = 60000;

// Every port the search walks leads nowhere but those a test gives a module or a server, so that
// it fails at once there instead of probing whatever serial devices this machine has.
class SearchTestBase : public testing::LiveConsoleTest {
protected:
    void SetUp() override {
        LiveConsoleTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        fs::create_directories(ports());
        for (int port = 1; port <= 16; ++port) {
            fs::create_symlink("/nonexistent/zarvel-port",
                               ports() / ("COM" + std::to_string(port)));
        }
    }

    fs::path ports() const {
        return fs::path(home.path().toStdString()) / "zarvel-console" / "ports";
    }

    // Makes entry COM<com> a file holding the address, or (empty) no entry at all.
    void holdAddress(int com, const std::string& address) const {
        const fs::path entry = ports() / ("COM" + std::to_string(com));
        fs::remove(entry);
        if (!address.empty()) std::ofstream(entry) << address << "\n";
    }

    void searchToTheEnd() {
        window->Command1->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return log().endsWith(QStringLiteral("检测完成!\n")); },
                                    kSearchDeadlineMs))
            << log().toStdString() << "\n"
            << simulatorOutput();
    }

    // The module answered on COM<com> at `rate`, after the step at `before` timed out: the log
    // ends with the answer and the search's end, and the port panel shows where it was found.
    void expectFoundAt(int com, int before, int rate) {
        const QString text = log();
        EXPECT_TRUE(text.contains(QStringLiteral("完成检测: COM-%1, 波特率 = %2, 通讯超时\n"
                                                 "开始检测: COM-%1, 波特率 = %3\n"
                                                 "收到: \n"
                                                 "    00 03 0A ")
                                      .arg(com)
                                      .arg(before)
                                      .arg(rate)))
            << text.toStdString();
        EXPECT_TRUE(
            text.endsWith(QStringLiteral("\n完成检测: COM-%1, 波特率 = %2, 通讯正常\n检测完成!\n")
                              .arg(com)
                              .arg(rate)))
            << text.toStdString();
        EXPECT_EQ(window->ComboPort->currentText(), QStringLiteral("COM%1").arg(com));
        EXPECT_EQ(window->Combt->currentText(), QString::number(rate));
        EXPECT_TRUE(window->Command1->isEnabled());
        EXPECT_FALSE(window->oComm->PortOpen());
    }
};

class SearchEndToEndTest : public SearchTestBase {
protected:
    void SetUp() override {
        SearchTestBase::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        holdAddress(kSimulatorCom, {});
        ASSERT_NO_FATAL_FAILURE(startSimulator(kSimulatorCom, {"--baud", "9600", "--strict"}));
        openWindow();
    }
};

TEST_F(SearchEndToEndTest, FindsTheModuleOnItsPortAndRateAndSelectsThem) {
    ASSERT_GE(window->ComboPort->findText(QStringLiteral("COM3")), 0)
        << "the simulator's port is not listed";
    ASSERT_NO_FATAL_FAILURE(searchToTheEnd());
    expectFoundAt(kSimulatorCom, 4800, 9600);
}

// The search over COM entries that hold the addresses of serial device servers.
class ServerPortSearchTest : public SearchTestBase {
protected:
    void TearDown() override {
        window.reset();
        ser2net.reset();
        SearchTestBase::TearDown();
    }

    // The log's lines about COM-<com>.
    QStringList linesAbout(int com) const {
        const QString port = QStringLiteral("COM-%1,").arg(com);
        QStringList lines;
        for (const QString& line : log().split(QLatin1Char('\n'))) {
            if (line.contains(port)) lines << line;
        }
        return lines;
    }

    std::unique_ptr<testing::Ser2netServer> ser2net;
};

// Through Debian's ser2net in RFC 2217 mode: the module answers only at its own rate, 19200, so
// finding it there proves that each rate reached the server's line.
TEST_F(ServerPortSearchTest, FindsTheModuleBehindAnRfc2217ServerAtItsRate) {
    ASSERT_NO_FATAL_FAILURE(startSimulator(0, {"--baud", "19200", "--strict"}));
    ser2net = std::make_unique<testing::Ser2netServer>(
        ZARVEL_SER2NET_PATH, testing::Ser2netServer::Mode::Rfc2217, simulatorDevice.toStdString());
    ASSERT_TRUE(ser2net->started()) << ser2net->log();
    holdAddress(5, ser2net->addressText());
    openWindow();
    ASSERT_NO_FATAL_FAILURE(searchToTheEnd());
    expectFoundAt(5, 9600, 19200);
}

// Servers of the test's own that never answer a probe: a raw one, probed once at the factory rate,
// and an RFC 2217 one that confirms every setting, tried at every rate. Each is connected once.
TEST_F(ServerPortSearchTest, ConnectsToEachServerOnceAndProbesARawOneOnce) {
    std::mutex lock;
    Bytes rawReceived;
    testing::LoopbackServer raw([&](int fd, const std::atomic<bool>& stopping) {
        bool gone = false;
        while (!stopping && !gone) {
            const Bytes got = testing::loopback::receiveSome(fd, 20, gone);
            const std::lock_guard guard(lock);
            rawReceived.insert(rawReceived.end(), got.begin(), got.end());
        }
    });
    testing::ComPortServer rfc2217(testing::Confirming::Everything, {},
                                   testing::ComPortServer::Line::Silent);
    holdAddress(5, raw.address("tcp"));
    holdAddress(6, rfc2217.server.address("rfc2217"));
    openWindow();
    ASSERT_NO_FATAL_FAILURE(searchToTheEnd());

    EXPECT_EQ(linesAbout(5),
              QStringList({QStringLiteral("开始检测: COM-5, 波特率 = 9600"),
                           QStringLiteral("完成检测: COM-5, 波特率 = 9600, 通讯超时")}));
    EXPECT_EQ(raw.accepted(), 1);
    {
        const std::lock_guard guard(lock);
        EXPECT_EQ(GetHEXString(rawReceived), "00 03 00 00 00 05 84 18");
    }

    QStringList rfc2217Lines;
    std::vector<std::uint32_t> rates;
    for (const int rate : {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600, 115200}) {
        rfc2217Lines << QStringLiteral("开始检测: COM-6, 波特率 = %1").arg(rate)
                     << QStringLiteral("完成检测: COM-6, 波特率 = %1, 通讯超时").arg(rate);
        if (rate != 56000) rates.push_back(static_cast<std::uint32_t>(rate));
    }
    EXPECT_EQ(linesAbout(6), rfc2217Lines);
    EXPECT_EQ(rfc2217.server.accepted(), 1);
    std::vector<std::uint32_t> ratesSet;
    for (const auto& [command, value] : rfc2217.seen()) {
        if (command == TelnetChannel::kSetBaudRate) ratesSet.push_back(value);
    }
    EXPECT_EQ(ratesSet, rates);
    EXPECT_FALSE(window->oComm->PortOpen());
}

}  // namespace
}  // namespace zarvel
