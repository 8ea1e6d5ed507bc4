// The serial port object over the termios serial library against zarvel-sim, reached as a COM
// port through the ports folder: the whole path a request and its reply take without hardware.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <string>

#include "platform/QtTimer.h"
#include "platform/TermiosSerialLibrary.h"
#include "platform/TickSource.h"
#include "serial/cComm.h"
#include "tests/tools/SimTestSupport.h"

extern char** environ;

namespace zarvel::sim {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kDeadlineMs = 5000;
constexpr int kComNumber = 7;

// zarvel-sim as a child process with its log on a pipe.
class SimProcess {
public:
    explicit SimProcess(std::vector<std::string> args) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        args.insert(args.begin(), ZARVEL_SIM_PATH);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, ZARVEL_SIM_PATH, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        log_ = fds[0];
    }

    ~SimProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (log_ >= 0) ::close(log_);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool started() const { return pid_ > 0 && log_ >= 0; }

    // The first line of the log (the device path), once it has come; "" if it did not in time.
    std::string firstLine() {
        std::string text;
        const auto end = Clock::now() + std::chrono::milliseconds(kDeadlineMs);
        while (text.find('\n') == std::string::npos && Clock::now() < end) {
            pollfd p{log_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[256];
            const ssize_t n = read(log_, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        const auto newline = text.find('\n');
        return newline == std::string::npos ? "" : text.substr(0, newline);
    }

    // Sends SIGTERM and waits for the exit; the exit status, or -1 if it did not end in time.
    int terminate() {
        kill(pid_, SIGTERM);
        const auto end = Clock::now() + std::chrono::milliseconds(kDeadlineMs);
        int status = 0;
        while (Clock::now() < end) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            pollfd none{-1, 0, 0};
            poll(&none, 0, 20);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int log_ = -1;
};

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

}  // namespace
}  // namespace zarvel::sim
