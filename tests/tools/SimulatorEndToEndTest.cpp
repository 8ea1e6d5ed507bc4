// The serial port object over the termios serial library against zarvel-sim, reached as a COM
// port through the ports folder: the whole path a request and its reply take without hardware.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/QtTimer.h"
#include "platform/TermiosSerialLibrary.h"
#include "platform/TickSource.h"
#include "serial/cComm.h"
#include "tests/tools/SimProcess.h"
#include "tests/tools/SimTestSupport.h"

namespace zarvel::sim {
namespace {

namespace fs = std::filesystem;
constexpr int kDeadlineMs = 5000;
constexpr int kComNumber = 7;
using testing::SimProcess;

class SimulatorEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.started());
        devicePath = sim.firstLine();
        ASSERT_FALSE(devicePath.empty()) << "the simulator did not announce its device";
        ASSERT_EQ(fs::read_symlink(home.portEntry(kComNumber)), devicePath);
        comm.InitObject(timer);
    }

    void TearDown() override {
        comm.CloseComm();
        EXPECT_EQ(sim.terminate(), 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(home.portEntry(kComNumber))));
    }

    // Sends the serial baud read and returns the frame that OnComm announced, after checking
    // that no second announcement follows the reply.
    Bytes exchangeBaudRead() {
        int announced = 0;
        const Subscription counting = comm.OnComm.connect([&] { ++announced; });
        Bytes request = {0x00, 0x03, 0x00, 0x1F, 0x00, 0x01, 0xB4, 0x1D};
        comm.SendData(request);
        EXPECT_TRUE(QTest::qWaitFor([&] { return announced > 0; }, kDeadlineMs));
        QTest::qWait(300);
        EXPECT_EQ(announced, 1);
        return comm.GetData();
    }

    // Reads the module's random ID; empty when no reply came.
    std::optional<int> readRandomId() {
        int announced = 0;
        const Subscription counting = comm.OnComm.connect([&] { ++announced; });
        Bytes request = GetSealedFrame("00 03 00 21 00 01");
        comm.SendData(request);
        if (!QTest::qWaitFor([&] { return announced > 0; }, kDeadlineMs)) return std::nullopt;
        const Bytes reply = comm.GetData();
        if (reply.size() != 7) return std::nullopt;
        return reply[3] << 8 | reply[4];
    }

    // An event loop for the poll timer; no platform plugin is needed.
    int argc = 1;
    char name[32] = "tools_end_to_end_tests";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    testing::PrivateConfigHome home;  // before the simulator, which inherits the ports folder
    SimProcess sim{{"--com", std::to_string(kComNumber)}};
    std::string devicePath;
    TermiosSerialLibrary serial;
    SteadyTickSource ticks;
    QtTimer timer;
    cComm comm{serial, ticks};
};

TEST_F(SimulatorEndToEnd, ReadsTheFactorySerialBaudIndexOverTheComPort) {
    ASSERT_EQ(comm.OpenComm(kComNumber, 9600, 0, 0), cComm::kOpened);
    const Bytes reply = exchangeBaudRead();
    EXPECT_TRUE(CheckCRC(reply, static_cast<int>(reply.size())));
    EXPECT_EQ(GetHEXString(reply), "00 03 02 00 05 45 87");
}

TEST_F(SimulatorEndToEnd, PortClosedAndOpenedAgainStillReachesTheModule) {
    ASSERT_EQ(comm.OpenComm(kComNumber, 9600, 0, 0), cComm::kOpened);
    EXPECT_EQ(GetHEXString(exchangeBaudRead()), "00 03 02 00 05 45 87");
    comm.CloseComm();
    ASSERT_EQ(comm.OpenComm(kComNumber, 9600, 0, 0), cComm::kOpened);
    EXPECT_EQ(GetHEXString(exchangeBaudRead()), "00 03 02 00 05 45 87");
}

// What a test of a production line needs: another module on the port, and a module gone from the
// line while its adapter stays.
TEST_F(SimulatorEndToEnd, SignalsSwapTheModuleAndTakeItOffTheLine) {
    ASSERT_EQ(comm.OpenComm(kComNumber, 9600, 0, 0), cComm::kOpened);
    EXPECT_EQ(readRandomId(), 0x3A7C);

    sim.signal(SIGUSR1);
    ASSERT_TRUE(sim.waitForLog("another module: random ID "));
    const std::optional<int> swapped = readRandomId();
    ASSERT_TRUE(swapped);
    EXPECT_NE(*swapped, 0x3A7C);
    EXPECT_TRUE(sim.waitForLog("another module: random ID " + std::to_string(*swapped) +
                               ", factory settings, 9600 8N1"));

    sim.signal(SIGUSR2);
    ASSERT_TRUE(sim.waitForLog("module disconnected"));
    Bytes request = GetSealedFrame("00 03 00 21 00 01");
    comm.SendData(request);
    EXPECT_TRUE(sim.waitForLog("no reply: the module is disconnected"));

    sim.signal(SIGUSR2);
    ASSERT_TRUE(sim.waitForLog("module connected again"));
    EXPECT_EQ(readRandomId(), swapped);
}

}  // namespace
}  // namespace zarvel::sim
