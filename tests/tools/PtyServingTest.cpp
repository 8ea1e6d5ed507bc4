// The pseudo-terminal and the serving loop, on a real pseudo-terminal in this process. Waits are
// for conditions, with generous deadlines; nothing here measures time.
#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tools/sim/PseudoTerminal.h"
#include "tools/sim/SimServer.h"

namespace zarvel::sim {
namespace {

using namespace std::chrono_literals;
// The upper bound for every wait in this file.
constexpr auto kDeadline = 5s;

// The program on the other end of the line: opens the slave side like a serial port.
class LineClient {
public:
    // O_NONBLOCK keeps reads from hanging, and O_NOCTTY keeps the pseudo-terminal from becoming
    // the test's controlling terminal. If the open fails, fd_ is -1, which the tests check for.
    explicit LineClient(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
    ~LineClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    int fd() const { return fd_; }

    // termios2 with BOTHER allows any rate, such as 7200, rather than only the fixed Bxxx rates.
    // Rate, size, parity and stop bits are cleared first, so CS8 on its own gives 8N1.
    void setLine(unsigned baud, tcflag_t format) {
        termios2 t{};
        ASSERT_EQ(ioctl(fd_, TCGETS2, &t), 0);
        t.c_cflag &= ~tcflag_t(CBAUD | CSIZE | PARENB | PARODD | CSTOPB);
        t.c_cflag |= BOTHER | format;
        t.c_ispeed = t.c_ospeed = baud;
        ASSERT_EQ(ioctl(fd_, TCSETS2, &t), 0);
    }

    void send(const Bytes& frame) {
        // A short write fails the test.
        ASSERT_EQ(write(fd_, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    }

    // Reads until `count` bytes have come or the deadline has passed.
    Bytes receive(std::size_t count) {
        Bytes got;
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        // Polling in 50 ms slices checks the deadline regularly, and bytes arriving in several
        // reads are gathered into one result.
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            std::uint8_t buffer[256];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n > 0) got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

private:
    int fd_ = -1;
};

TEST(PseudoTerminalTest, ReportsTheRateAndStopBitsTheOtherEndSetIncludingOddRates) {
    // Before any program opens the line, the settings the pseudo-terminal was created with are
    // reported.
    PseudoTerminal pty(LineSettings{19200, 8, Parity::None, StopBits::Two});
    auto peer = pty.peerLineSettings();
    ASSERT_TRUE(peer);
    EXPECT_EQ(describeRateAndStops(*peer), "19200 baud, 2 stop bits");

    LineClient client(pty.slavePath());
    ASSERT_GE(client.fd(), 0);
    client.setLine(7200, CS8);
    peer = pty.peerLineSettings();
    ASSERT_TRUE(peer);
    EXPECT_EQ(describeRateAndStops(*peer), "7200 baud, 1 stop bit");
}

TEST(PseudoTerminalTest, AProgramThatTookTheLineExclusivelyLeavesNoMarkBehind) {
    PseudoTerminal pty(LineSettings{});
    {
        LineClient client(pty.slavePath());
        // The client closes here while its exclusive flag is set.
        ASSERT_EQ(ioctl(client.fd(), TIOCEXCL), 0);
    }
    pollfd closed{pty.closeWatchFd(), POLLIN, 0};
    // The watch descriptor becomes readable once the client has closed; the wait allows up to 5000
    // ms.
    ASSERT_EQ(poll(&closed, 1, 5000), 1);
    pty.releaseClosedPeer();

    // Without the release a user other than root could not open the line again.
    LineClient again(pty.slavePath());
    ASSERT_GE(again.fd(), 0);
    int exclusive = -1;
    // A result of 0 means the exclusive flag was cleared.
    ASSERT_EQ(ioctl(again.fd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
}

// A module served on a pseudo-terminal by the serving loop on a thread of its own.
class ServingLoop : public ::testing::Test {
protected:
    // The module is made first because the pseudo-terminal is created at the module's line
    // settings. Log lines arrive on the server's thread and are stored under the mutex, with
    // waiters woken. The client opens the line only after the loop is running.
    void start(const SimulatorSettings& module, const ServeSettings& serve) {
        module_ = std::make_unique<ModuleSimulator>(module);
        pty_ = std::make_unique<PseudoTerminal>(module_->line());
        server_ =
            std::make_unique<SimServer>(*module_, *pty_, serve, [this](const std::string& line) {
                std::lock_guard lock(mutex_);
                log_.push_back(line);
                logged_.notify_all();
            });
        thread_ = std::thread([this] { server_->run(stop_); });
        client_ = std::make_unique<LineClient>(pty_->slavePath());
        ASSERT_GE(client_->fd(), 0);
    }

    void TearDown() override {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            // Writing the 8-byte counter to the eventfd makes run() return. The join must come
            // before the members the thread uses are destroyed.
            ASSERT_EQ(write(stop_, &one, sizeof one), 8);
            thread_.join();
        }
        ::close(stop_);
    }

    // Waits until a log line contains `text`; returns whether one did.
    bool waitForLog(const std::string& text) {
        std::unique_lock lock(mutex_);
        // The predicate also catches lines logged before the wait began, as well as spurious
        // wakeups.
        return logged_.wait_for(lock, kDeadline, [&] { return countLocked(text) > 0; });
    }

    std::size_t countLog(const std::string& text) {
        std::lock_guard lock(mutex_);
        return countLocked(text);
    }

    std::unique_ptr<ModuleSimulator> module_;
    std::unique_ptr<PseudoTerminal> pty_;
    std::unique_ptr<SimServer> server_;
    std::unique_ptr<LineClient> client_;

private:
    std::size_t countLocked(const std::string& text) const {
        std::size_t n = 0;
        // This counts matching lines, not occurrences within them.
        for (const auto& line : log_) n += line.find(text) != std::string::npos;
        return n;
    }

    // Created with its counter at 0, so run() keeps serving until TearDown() writes to it.
    int stop_ = eventfd(0, EFD_CLOEXEC);
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable logged_;
    std::vector<std::string> log_;
};

TEST_F(ServingLoop, AnswersAndLogsEachFrameBothWays) {
    start({}, {});
    client_->send(GetSealedFrame("00 03 00 1F 00 01"));
    EXPECT_EQ(GetHEXString(client_->receive(7)), "00 03 02 00 05 45 87");
    EXPECT_TRUE(waitForLog("RX 00 03 00 1F 00 01 B4 1D"));
    EXPECT_TRUE(waitForLog("TX 00 03 02 00 05 45 87"));
}

TEST_F(ServingLoop, StrictModuleHearsNothingUntilTheOtherEndMatchesItsLine) {
    ServeSettings strict;
    strict.strict = true;
    start({}, strict);
    // The other end is at 19200 while the strict module is at 9600, so this request is dropped and
    // the mismatch is logged.
    client_->setLine(19200, CS8);
    client_->send(GetSealedFrame("00 03 00 21 00 01"));
    ASSERT_TRUE(waitForLog("other end is at 19200 baud, 1 stop bit, the module at 9600 8N1"));

    client_->setLine(9600, CS8);
    client_->send(GetSealedFrame("00 03 00 1F 00 01"));
    // Only the second request is answered: the first reply would be 00 03 02 3A 7C ...
    EXPECT_EQ(GetHEXString(client_->receive(7)), "00 03 02 00 05 45 87");
    // The reply is logged after it is written: wait for its line before counting.
    ASSERT_TRUE(waitForLog("TX 00 03 02 00 05 45 87"));
    EXPECT_EQ(countLog("TX"), 1u);
}

TEST_F(ServingLoop, AnEchoingLineSendsTheRequestBackBeforeTheReply) {
    ServeSettings echo;
    echo.echo = true;
    start({}, echo);
    client_->send(GetSealedFrame("00 03 00 1F 00 01"));
    // The 8 request bytes come back first, followed by the 7 reply bytes: 15 in all.
    EXPECT_EQ(GetHEXString(client_->receive(15)), "00 03 00 1F 00 01 B4 1D 00 03 02 00 05 45 87");
}

TEST_F(ServingLoop, SplitReplyLeavesInTwoWritesThatTogetherMakeTheReply) {
    ServeSettings split;
    split.timing.replyDelayMs = 10;
    split.timing.splitReplyMs = 20;
    start({}, split);
    client_->send(GetSealedFrame("00 03 00 1F 00 01"));
    EXPECT_EQ(GetHEXString(client_->receive(7)), "00 03 02 00 05 45 87");
    // The second write, the last 4 bytes, is logged as its own TX line. The first part appears
    // exactly once.
    EXPECT_TRUE(waitForLog("TX 00 05 45 87"));
    EXPECT_EQ(countLog("TX 00 03 02"), 1u);
}

}  // namespace
}  // namespace zarvel::sim
