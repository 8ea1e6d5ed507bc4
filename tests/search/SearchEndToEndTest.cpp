// The real main window on the termios serial library, real timers and the real clock searching
// for the module simulator, which answers only at its own rate (9600 baud) on COM3.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <string>

#include "serial/cComm.h"
#include "tests/support/LiveConsoleTest.h"

namespace zarvel {
namespace {

namespace fs = std::filesystem;

constexpr int kSimulatorCom = 3;
// A deadline only: the wait ends as soon as the search has ended.
constexpr int kSearchDeadlineMs = 60000;

class SearchEndToEndTest : public testing::LiveConsoleTest {
protected:
    void SetUp() override {
        LiveConsoleTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Every other port the search walks leads nowhere, so it fails at once instead of
        // probing whatever serial devices this machine has.
        const fs::path ports = fs::path(home.path().toStdString()) / "zarvel-console" / "ports";
        fs::create_directories(ports);
        for (int port = 1; port <= 16; ++port) {
            if (port == kSimulatorCom) continue;
            fs::create_symlink("/nonexistent/zarvel-port", ports / ("COM" + std::to_string(port)));
        }
        ASSERT_NO_FATAL_FAILURE(startSimulator(kSimulatorCom, {"--baud", "9600", "--strict"}));
        openWindow();
    }
};

TEST_F(SearchEndToEndTest, FindsTheModuleOnItsPortAndRateAndSelectsThem) {
    ASSERT_GE(window->ComboPort->findText(QStringLiteral("COM3")), 0)
        << "the simulator's port is not listed";
    window->Command1->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().endsWith(QStringLiteral("检测完成!\n")); },
                                kSearchDeadlineMs))
        << log().toStdString() << "\n"
        << simulatorOutput();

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
