/*
 * Tests the termios-backed serial library against a pseudo-terminal that stands in for the device,
 * with the library's port COM5 pointed at it through a temporary ports folder. Each test goes
 * through the numbered sio_ routines and checks the device side in one of three ways: through the
 * master's termios settings, through what the IoctlRecorder saw the library request, or by moving
 * bytes across the master. The fixture builds the ports folder, then the pseudo-terminal, then the
 * library, and tears them down in reverse. Most tests call openConfigured first, because the baud
 * and format checks assume that 9600 8N1 state.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/TermiosSerialLibrary.h"
#include "tests/platform/IoctlRecorder.h"
#include "tests/platform/PortFixtures.h"

namespace zarvel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The usual 8N1 character format, built by OR-ing one parity, one data-size and one stop-bit code
// into the mode word that sio_ioctl takes.
constexpr int k8N1 = sio::kParityNone | sio::kDataBits8 | sio::kStopBits1;
// An index into sio::kBaudRates, as every baud code is. After openConfigured the tests expect
// sio_getbaud to report 9600.
constexpr int kBaud9600 = 12;

// Bytes a cooked terminal would translate, swallow or act on: CR, LF, XON, XOFF, ^C, DEL, 0xFF.
const Bytes kAwkwardBytes = {0x00, 0x03, 0x0D, 0x0A, 0x11, 0x13, 0x7F, 0xFF, 0x0D, 0x03};

// Counts the open descriptors of this process by listing /proc/self/fd. The iterator's own
// directory descriptor is among them, and it is there on every call, so only the difference
// between two counts means anything.
std::size_t openDescriptors() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                      std::filesystem::directory_iterator()));
}

// The library's port COM5 reaches a pseudo-terminal through the test's own ports folder.
class TermiosSerialLibraryTest : public ::testing::Test {
protected:
    // The number that SetUp links to the pseudo-terminal. The tests use kPort + 1 as a port that
    // is not open.
    static constexpr int kPort = 5;

    // Runs after all members are built, so the pseudo-terminal's path exists before COM5 is linked
    // to it.
    void SetUp() override { home.linkPort(kPort, pty.devicePath()); }

    // Opens COM5 and sets it to 9600 8N1. Later checks compare against exactly these settings.
    void openConfigured() {
        ASSERT_EQ(lib.sio_open(kPort), sio::kOk);
        ASSERT_EQ(lib.sio_ioctl(kPort, kBaud9600, k8N1), sio::kOk);
    }

    // The device side's settings, seen through the master (termios requests on a master act on
    // its slave).
    termios deviceSettings() const {
        // Zeroed first, so a failed tcgetattr hands back all-clear flags and the caller's checks
        // fail too, not just this EXPECT.
        termios settings{};
        EXPECT_EQ(::tcgetattr(pty.master(), &settings), 0);
        return settings;
    }

    // Whether the device refuses further opens (TIOCEXCL). Root passes that refusal, so the
    // flag is read directly.
    bool deviceExclusive() const {
        // O_NONBLOCK keeps the open from waiting on the line. O_NOCTTY keeps the slave from
        // becoming the test's controlling terminal.
        const int fd = ::open(pty.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        // EBUSY is the exclusive-mode refusal. Any other failed open counts as not exclusive.
        if (fd < 0) return errno == EBUSY;
        int exclusive = 0;
        // TIOCGEXCL reports the flag itself, so the answer is the same for root and for other
        // users.
        EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
        ::close(fd);
        return exclusive != 0;
    }

    // Reads through the library until `count` bytes have come, a read fails, or a generous
    // deadline passes.
    Bytes readFromPort(std::size_t count) {
        // Bounds the loop even if the library keeps returning zero bytes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        Bytes received;
        std::uint8_t buffer[1024];
        while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
            // sio_read returns 0 when nothing is waiting, the count read otherwise, and a negative
            // code on failure.
            const int n = lib.sio_read(kPort, buffer, sizeof buffer);
            if (n < 0) break;
            received.insert(received.end(), buffer, buffer + n);
            // Waits up to 100 ms between empty reads instead of spinning. The result is ignored
            // because the loop condition re-checks the size and the deadline.
            if (n == 0) lib.waitReadable(kPort, 100);
        }
        return received;
    }

    // Members are built in this order and destroyed in reverse, so the library closes its ports
    // while the pseudo-terminal and the link still exist.
    testing::ScopedConfigHome home;
    testing::PseudoTerminal pty;
    TermiosSerialLibrary lib;
};

// Every code from 0 to the table's size minus one is applied in turn on one open port, and the
// rate it maps to must be what sio_getbaud reports.
TEST_F(TermiosSerialLibraryTest, EveryRateOfTheBaudTableIsSetAndReportedBack) {
    ASSERT_EQ(lib.sio_open(kPort), sio::kOk);
    for (std::size_t code = 0; code < sio::kBaudRates.size(); ++code) {
        SCOPED_TRACE(sio::kBaudRates[code]);
        EXPECT_EQ(lib.sio_ioctl(kPort, static_cast<int>(code), k8N1), sio::kOk);
        EXPECT_EQ(lib.sio_getbaud(kPort), sio::kBaudRates[code]);
    }
}

// Checks the raw mode right after open, before any sio_ioctl, so open alone must leave the line
// raw.
TEST_F(TermiosSerialLibraryTest, OpenPutsTheLineInRawModeWithoutFlowControl) {
    ASSERT_EQ(lib.sio_open(kPort), sio::kOk);
    const termios s = deviceSettings();
    // No canonical line editing, echo, signal characters or extended processing, so bytes such as
    // ^C reach the reader.
    EXPECT_EQ(s.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(s.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF), 0u);
    EXPECT_EQ(s.c_oflag & OPOST, 0u);
    // CLOCAL ignores the modem-status lines and CREAD enables the receiver. Both must be set.
    EXPECT_EQ(s.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(s.c_cflag & CRTSCTS, 0u);
    // VMIN and VTIME of 0 make read return at once with whatever is there, which is why an empty
    // sio_read gives 0 instead of blocking.
    EXPECT_EQ(s.c_cc[VMIN], 0);
    EXPECT_EQ(s.c_cc[VTIME], 0);
}

// Mark and space parity are stick parity, CMSPAR, with PARODD choosing mark when set and space
// when clear. That is why mark expects odd and stick, and space expects stick alone.
TEST_F(TermiosSerialLibraryTest, CharacterFormatSetsDataBitsStopBitsAndParity) {
    ASSERT_EQ(lib.sio_open(kPort), sio::kOk);
    // Applied one after another on one port: each format must clear what the one before set.
    const struct {
        int mode;
        tcflag_t size;
        bool parity, odd, stick, twoStops;
    } cases[] = {
        {sio::kParityOdd | sio::kDataBits8 | sio::kStopBits1, CS8, true, true, false, false},
        {sio::kParityEven | sio::kDataBits7 | sio::kStopBits2, CS7, true, false, false, true},
        {sio::kParityMark | sio::kDataBits8 | sio::kStopBits1, CS8, true, true, true, false},
        {sio::kParitySpace | sio::kDataBits5 | sio::kStopBits2, CS5, true, false, true, true},
        {sio::kParityNone | sio::kDataBits6 | sio::kStopBits1, CS6, false, false, false, false},
    };
    // The cases run in sequence on one port. For example, the even 7-bit two-stop case must clear
    // the PARODD left by the odd case before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(lib.sio_ioctl(kPort, kBaud9600, c.mode), sio::kOk);
        // Reads the control flags the library last asked for, as recorded by the IoctlRecorder,
        // rather than the device's flags.
        const tcflag_t flags = testing::lastRequestedControlFlags();
        EXPECT_EQ(flags & CSIZE, c.size);
        EXPECT_EQ((flags & PARENB) != 0, c.parity);
        EXPECT_EQ((flags & PARODD) != 0, c.odd);
        EXPECT_EQ((flags & CMSPAR) != 0, c.stick);
        EXPECT_EQ((flags & CSTOPB) != 0, c.twoStops);
    }
}

TEST_F(TermiosSerialLibraryTest, FlowControlAndModemLines) {
    openConfigured();
    // Hardware flow control sets CRTSCTS on the device.
    ASSERT_EQ(lib.sio_flowctrl(kPort, sio::kFlowHardware), sio::kOk);
    EXPECT_NE(deviceSettings().c_cflag & CRTSCTS, 0u);

    // Switching to software flow control must also clear the CRTSCTS left by the hardware step.
    ASSERT_EQ(lib.sio_flowctrl(kPort, sio::kFlowSoftware), sio::kOk);
    EXPECT_EQ(deviceSettings().c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(deviceSettings().c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));

    // Mode 0 clears both kinds of flow control.
    ASSERT_EQ(lib.sio_flowctrl(kPort, 0), sio::kOk);
    EXPECT_EQ(deviceSettings().c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(deviceSettings().c_iflag & (IXON | IXOFF), 0u);

    // A pseudo-terminal has no modem-control lines; setting them is not a failure.
    for (int mode : {1, 0}) {
        // Each line is set high and then low, and both must report success.
        EXPECT_EQ(lib.sio_DTR(kPort, mode), sio::kOk);
        EXPECT_EQ(lib.sio_RTS(kPort, mode), sio::kOk);
    }
}

// Each refused call must return kBadParameter, and none may change the port. The checks after the
// loop confirm that 9600, 8 data bits, no parity, one stop bit and the default write timeout all
// survive.
TEST_F(TermiosSerialLibraryTest, UnknownCodesAreRefusedAndChangeNothing) {
    openConfigured();
    std::uint8_t byte = 0;
    const struct {
        const char* call;
        std::function<int()> run;
    } cases[] = {
        {"baud code -1", [&] { return lib.sio_ioctl(kPort, -1, k8N1); }},
        {"baud code past the table",
         [&] { return lib.sio_ioctl(kPort, int(sio::kBaudRates.size()), k8N1); }},
        {"parity code 16", [&] { return lib.sio_ioctl(kPort, 0, 16 | sio::kDataBits8); }},
        {"parity code 32", [&] { return lib.sio_ioctl(kPort, 0, 32 | sio::kDataBits8); }},
        {"parity code 48", [&] { return lib.sio_ioctl(kPort, 0, 48 | sio::kDataBits8); }},
        {"mode bit 6", [&] { return lib.sio_ioctl(kPort, 0, 0x40 | k8N1); }},
        {"flow 1", [&] { return lib.sio_flowctrl(kPort, 1); }},
        {"flow 4", [&] { return lib.sio_flowctrl(kPort, 4); }},
        {"flow 16", [&] { return lib.sio_flowctrl(kPort, 16); }},
        {"DTR 2", [&] { return lib.sio_DTR(kPort, 2); }},
        {"RTS -1", [&] { return lib.sio_RTS(kPort, -1); }},
        {"write timeout -1", [&] { return lib.sio_SetWriteTimeouts(kPort, -1); }},
        {"write length -1", [&] { return lib.sio_write(kPort, &byte, -1); }},
        {"read length -1", [&] { return lib.sio_read(kPort, &byte, -1); }},
    };
    // The call's label goes into the failure message, so the failing case can be identified.
    for (const auto& c : cases) EXPECT_EQ(c.run(), sio::kBadParameter) << c.call;

    EXPECT_EQ(lib.sio_getbaud(kPort), 9600);
    // Only the size, parity-enable and stop-bit fields are compared. CS8 alone means 8 data bits,
    // no parity and one stop bit.
    EXPECT_EQ(testing::lastRequestedControlFlags() & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));
    std::int32_t timeout = 0;
    EXPECT_EQ(lib.sio_GetWriteTimeouts(kPort, timeout), sio::kOk);
    // The timeout was never set in this test, so the default must still be in force after the
    // refused -1.
    EXPECT_EQ(timeout, TermiosSerialLibrary::kDefaultWriteTimeoutMs);
}

// Every routine on a port that was never opened returns kBadPort.
TEST_F(TermiosSerialLibraryTest, RoutinesOnAPortNotOpenFail) {
    std::uint8_t byte = 0;
    std::int32_t timeout = 0;
    const struct {
        const char* call;
        std::function<int()> run;
    } cases[] = {
        {"ioctl", [&] { return lib.sio_ioctl(kPort, kBaud9600, k8N1); }},
        {"flowctrl", [&] { return lib.sio_flowctrl(kPort, 0); }},
        {"DTR", [&] { return lib.sio_DTR(kPort, 1); }},
        {"RTS", [&] { return lib.sio_RTS(kPort, 1); }},
        {"getbaud", [&] { return lib.sio_getbaud(kPort); }},
        {"GetWriteTimeouts", [&] { return lib.sio_GetWriteTimeouts(kPort, timeout); }},
        {"SetWriteTimeouts", [&] { return lib.sio_SetWriteTimeouts(kPort, 100); }},
        {"write", [&] { return lib.sio_write(kPort, &byte, 1); }},
        {"read", [&] { return lib.sio_read(kPort, &byte, 1); }},
    };
    for (const auto& c : cases) EXPECT_EQ(c.run(), sio::kBadPort) << c.call;
    // Closing a port that is not open is not an error.
    EXPECT_EQ(lib.sio_close(kPort), sio::kOk);
}

TEST_F(TermiosSerialLibraryTest, APortOpensOnlyOnceAcrossNumbersAndInstances) {
    // Port 6 reaches the same device as port 5, so a busy check that looked only at the port
    // number would let it through.
    home.linkPort(6, pty.devicePath());
    openConfigured();
    TermiosSerialLibrary other;

    // The refusal covers reopening the same number, a second number for the same device, and a
    // second library instance.
    EXPECT_EQ(lib.sio_open(kPort), sio::kPortBusy);
    EXPECT_EQ(lib.sio_open(6), sio::kPortBusy);
    EXPECT_EQ(other.sio_open(kPort), sio::kPortBusy);

    // The refused opens left the holder's port working.
    EXPECT_EQ(lib.sio_getbaud(kPort), 9600);
    // Three bytes are written, and the master must receive exactly three.
    EXPECT_EQ(lib.sio_write(kPort, kAwkwardBytes.data(), 3), 3);
    EXPECT_EQ(pty.read(3).size(), 3u);
}

TEST_F(TermiosSerialLibraryTest, ClosingReleasesThePortAndTheDestructorClosesAll) {
    ASSERT_EQ(lib.sio_open(kPort), sio::kOk);
    // An open port holds the device in exclusive mode. deviceExclusive reads that flag.
    EXPECT_TRUE(deviceExclusive());
    EXPECT_EQ(lib.sio_close(kPort), sio::kOk);
    EXPECT_FALSE(deviceExclusive());  // the master stays open, and with it the device's flags
    // A second close of the same port still succeeds.
    EXPECT_EQ(lib.sio_close(kPort), sio::kOk);
    {
        // This instance holds the port inside the block, so lib is refused. Its destructor then
        // closes the port, which the checks after the block confirm.
        TermiosSerialLibrary other;
        ASSERT_EQ(other.sio_open(kPort), sio::kOk);
        EXPECT_EQ(lib.sio_open(kPort), sio::kPortBusy);
    }
    EXPECT_FALSE(deviceExclusive());
    EXPECT_EQ(lib.sio_open(kPort), sio::kOk);
}

TEST_F(TermiosSerialLibraryTest, ANodeThatIsNotATerminalIsRefusedAndClosed) {
    // Port 8 links to a regular file and port 9 to /dev/null. Both can be opened but neither is a
    // terminal.
    const auto plainFile = home.root() / "plain";
    std::ofstream(plainFile) << "x";
    home.linkPort(8, plainFile);
    home.linkPort(9, "/dev/null");
    const std::size_t before = openDescriptors();

    EXPECT_EQ(lib.sio_open(8), sio::kBadPort);
    EXPECT_EQ(lib.sio_open(9), sio::kBadPort);
    // An equal descriptor count shows each refused open closed what it had opened.
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(TermiosSerialLibraryTest, AnAbsentDeviceFailsCleanly) {
    // The link for port 7 points at nothing.
    home.linkPort(7, home.root() / "unplugged-adapter");
    // Port 7's link is dangling. The other numbers, among them zero and a negative, have no
    // ports-folder entry, and each must give kBadPort.
    for (int port : {7, 97, 100, 0, -3, 101}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(lib.sio_open(port), sio::kBadPort);
    }
}

TEST_F(TermiosSerialLibraryTest, ADeviceWithoutPermissionFails) {
    // Root bypasses file permission bits, so the expected refusal cannot happen when running as
    // root.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
    const auto locked = home.root() / "locked";
    std::ofstream(locked) << "x";
    // With no permission bits at all, open fails for a non-root user, and the library must report
    // kNoPermission, not kBadPort.
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    home.linkPort(8, locked);
    EXPECT_EQ(lib.sio_open(8), sio::kNoPermission);
}

TEST_F(TermiosSerialLibraryTest, BytesTravelBothWaysUnaltered) {
    openConfigured();
    std::uint8_t buffer[16];
    // Nothing has been written yet, and the port is set to return at once, so the read gives 0.
    EXPECT_EQ(lib.sio_read(kPort, buffer, sizeof buffer), 0);  // nothing waits: no blocking

    EXPECT_EQ(lib.sio_write(kPort, kAwkwardBytes.data(), static_cast<int>(kAwkwardBytes.size())),
              static_cast<int>(kAwkwardBytes.size()));
    // The master must receive the bytes unchanged, so OPOST and the other output translations are
    // off.
    EXPECT_EQ(pty.read(kAwkwardBytes.size()), kAwkwardBytes);

    pty.write(kAwkwardBytes);
    // The reverse direction goes through readFromPort, because the bytes may arrive over several
    // reads.
    EXPECT_EQ(readFromPort(kAwkwardBytes.size()), kAwkwardBytes);
}

TEST_F(TermiosSerialLibraryTest, AnUnpluggedDeviceMakesReadsAndWritesFail) {
    openConfigured();
    // After the unplug, the library's open descriptor stays but the device is gone.
    pty.unplug();
    std::uint8_t buffer[16] = {};
    EXPECT_LT(lib.sio_read(kPort, buffer, sizeof buffer), 0);
    // The second read fails as well, so the failure persists and is not a one-off.
    EXPECT_LT(lib.sio_read(kPort, buffer, sizeof buffer), 0);
    EXPECT_LT(lib.sio_write(kPort, buffer, sizeof buffer), 0);
    // Close still succeeds on a port whose device has gone.
    EXPECT_EQ(lib.sio_close(kPort), sio::kOk);
}

// Sets a 100 ms write timeout and reads it back before relying on it.
TEST_F(TermiosSerialLibraryTest, AWriteTheFarEndNeverReadsReturnsWithinItsTimeout) {
    openConfigured();
    std::int32_t timeout = 0;
    ASSERT_EQ(lib.sio_SetWriteTimeouts(kPort, 100), sio::kOk);
    ASSERT_EQ(lib.sio_GetWriteTimeouts(kPort, timeout), sio::kOk);
    EXPECT_EQ(timeout, 100);

    // Far more than the pseudo-terminal buffers; the master never reads.
    const Bytes flood(4 << 20, 0x55);
    const int length = static_cast<int>(flood.size());
    // The 4 MiB flood (4 << 20 = 4194304 bytes) is never read by the master. The first write may
    // fill the buffers and report a partial count, or it may time out. Once the buffers are full,
    // the second write cannot move a byte and must time out.
    const int result = lib.sio_write(kPort, flood.data(), length);
    EXPECT_TRUE(result == sio::kWriteTimeout || (result > 0 && result < length)) << result;
    EXPECT_EQ(lib.sio_write(kPort, flood.data(), length), sio::kWriteTimeout);
}

TEST_F(TermiosSerialLibraryTest, AWaitEndsWhenBytesComeOrTheTimeoutPasses) {
    openConfigured();
    // With nothing waiting, waitReadable returns 0 whether the timeout is 0 or 20 ms.
    EXPECT_EQ(lib.waitReadable(kPort, 0), 0);
    EXPECT_EQ(lib.waitReadable(kPort, 20), 0);
    pty.write({0x00, 0x03});
    // A long timeout: the wait must end on the bytes, not on the clock.
    EXPECT_EQ(lib.waitReadable(kPort, 60'000), 1);
    EXPECT_EQ(readFromPort(2), (Bytes{0x00, 0x03}));
    // A negative timeout is refused, and a port that is not open gives kBadPort.
    EXPECT_EQ(lib.waitReadable(kPort, -1), sio::kBadParameter);
    EXPECT_EQ(lib.waitReadable(kPort + 1, 0), sio::kBadPort);
}

TEST_F(TermiosSerialLibraryTest, AWaitOnAnUnpluggedDeviceEndsAndTheReadSaysWhy) {
    openConfigured();
    pty.unplug();
    // A hangup also counts as readable, so the wait ends on it. The read that follows then reports
    // kBadPort.
    EXPECT_EQ(lib.waitReadable(kPort, 60'000), 1);
    std::uint8_t byte = 0;
    EXPECT_EQ(lib.sio_read(kPort, &byte, 1), sio::kBadPort);
    // Discarding input on the unplugged port gives kBadPort as well.
    EXPECT_EQ(lib.discardInput(kPort), sio::kBadPort);
}

// The signal handler gets only the signal number, so it reaches the library through this global.
TermiosSerialLibrary* cancelledBySignal = nullptr;
// Declared with C linkage, as sigaction's handler type is.
extern "C" void cancelOnSignal(int) { cancelledBySignal->cancelWaits(); }

// As Ctrl+C would: a signal handler cancels a wait in progress in another thread, and every
// wait after it.
TEST_F(TermiosSerialLibraryTest, ASignalHandlerCancelsEveryWait) {
    // The test still holds if the signal lands before waitReadable starts, because a cancellation
    // also ends every later wait, as the second call checks.
    openConfigured();
    cancelledBySignal = &lib;
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = cancelOnSignal;
    sigemptyset(&action.sa_mask);
    // The handler is installed without SA_RESTART. The previous one is saved so it can be put back
    // after the checks.
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    int result = 0;
    std::thread waiter([&] { result = lib.waitReadable(kPort, 60'000); });
    // Sends the signal to the waiting thread alone, not to the whole process.
    pthread_kill(waiter.native_handle(), SIGUSR1);
    waiter.join();
    EXPECT_EQ(result, sio::kCancelled);
    EXPECT_EQ(lib.waitReadable(kPort, 60'000), sio::kCancelled);
    // Puts back the handler that was in place before the test.
    sigaction(SIGUSR1, &previous, nullptr);

    // Another library's waits are its own.
    testing::PseudoTerminal secondDevice;
    // A fresh library on another pseudo-terminal. Its wait times out with 0, so lib's cancellation
    // did not reach it.
    TermiosSerialLibrary other;
    ASSERT_EQ(other.openDevice(kPort, secondDevice.devicePath()), sio::kOk);
    EXPECT_EQ(other.waitReadable(kPort, 0), 0);
}

TEST_F(TermiosSerialLibraryTest, DiscardingInputDropsEverythingReceivedSoFar) {
    openConfigured();
    pty.write({0x11, 0x22, 0x33});
    // Waits until the three bytes are there, so the discard has something to drop.
    ASSERT_EQ(lib.waitReadable(kPort, 60'000), 1);
    EXPECT_EQ(lib.discardInput(kPort), sio::kOk);
    std::uint8_t buffer[8];
    // Nothing is left to read after the discard.
    EXPECT_EQ(lib.sio_read(kPort, buffer, sizeof buffer), 0);
    pty.write({0x44});
    // Bytes that arrive after the discard are delivered as usual.
    EXPECT_EQ(readFromPort(1), (Bytes{0x44}));
    EXPECT_EQ(lib.discardInput(kPort + 1), sio::kBadPort);
}

TEST_F(TermiosSerialLibraryTest, ADeviceOpensByPathUnderAnyPortNumber) {
    constexpr int kPathPort = 1000;  // no ports-folder entry, beyond the fixed ranges
    // openDevice takes the path directly, so any number can name the port without a ports-folder
    // entry.
    ASSERT_EQ(lib.openDevice(kPathPort, pty.devicePath()), sio::kOk);
    EXPECT_EQ(lib.sio_ioctl(kPathPort, kBaud9600, k8N1), sio::kOk);
    EXPECT_EQ(lib.sio_write(kPathPort, kAwkwardBytes.data(), 4), 4);
    EXPECT_EQ(pty.read(4), Bytes(kAwkwardBytes.begin(), kAwkwardBytes.begin() + 4));

    // Still one holder per device and one device per number.
    EXPECT_EQ(lib.sio_open(kPort), sio::kPortBusy);
    // A number already in use is refused even for the same device.
    EXPECT_EQ(lib.openDevice(kPathPort, pty.devicePath()), sio::kPortBusy);
    // A path that does not exist gives kBadPort.
    EXPECT_EQ(lib.openDevice(kPathPort + 1, home.root() / "absent"), sio::kBadPort);
    EXPECT_EQ(lib.sio_close(kPathPort), sio::kOk);
    // Closing the path-opened port frees the device for COM5.
    EXPECT_EQ(lib.sio_open(kPort), sio::kOk);
}

TEST_F(TermiosSerialLibraryTest, LowLatencyIsAskedOfDriversThatOfferItOnlyWhenChosen) {
    struct Case {
        const char* name;
        bool chosen;
        bool driverOffers;
        // The flags the library is expected to have set, or nullopt when it should have requested
        // no change at all.
        std::optional<int> flagsSet;
    };
    const Case cases[] = {
        {"chosen, UART driver", true, true, ASYNC_LOW_LATENCY},
        {"not chosen, UART driver", false, true, std::nullopt},
        {"chosen, pseudo-terminal", true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the next open find a serial driver that either offers the serial-flags requests or
        // does not.
        testing::pretendSerialDriver(c.driverOffers);
        // Low latency is a construction option. Each case gets a fresh instance with its own
        // choice.
        TermiosSerialLibrary chosen({.lowLatency = c.chosen});
        EXPECT_EQ(chosen.sio_open(kPort), sio::kOk);
        EXPECT_EQ(testing::lastSerialFlagsSet(), c.flagsSet);
        EXPECT_EQ(chosen.sio_close(kPort), sio::kOk);
    }
    // Returns the fake to the plain pseudo-terminal so that later tests do not see a serial
    // driver.
    testing::pretendSerialDriver(false);
}

// The adapter outlives the program: the flags it had are back after sio_close, after the
// library's end with the port still open.
TEST_F(TermiosSerialLibraryTest, LowLatencyIsUndoneAndTheFlagsFoundRestoredWhenThePortCloses) {
    // Two flags with no link to low latency, used to check that the library restores other flags
    // exactly as it found them.
    constexpr int kFound = ASYNC_SPD_HI | ASYNC_SKIP_TEST;
    {
        testing::pretendSerialDriver(true, kFound);
        TermiosSerialLibrary lib({.lowLatency = true});
        ASSERT_EQ(lib.sio_open(kPort), sio::kOk);
        // Open adds ASYNC_LOW_LATENCY and keeps the flags it found.
        EXPECT_EQ(testing::pretendedSerialFlags(), kFound | ASYNC_LOW_LATENCY);
        EXPECT_EQ(lib.sio_close(kPort), sio::kOk);
        // sio_close puts the found flags back.
        EXPECT_EQ(testing::pretendedSerialFlags(), kFound);
    }
    {
        testing::pretendSerialDriver(true, kFound);
        TermiosSerialLibrary lib({.lowLatency = true});
        ASSERT_EQ(lib.sio_open(kPort), sio::kOk);
        // This instance ends with the port still open, and its destructor must restore the flags,
        // as the check after the block shows.
        EXPECT_EQ(testing::pretendedSerialFlags(), kFound | ASYNC_LOW_LATENCY);
    }
    EXPECT_EQ(testing::pretendedSerialFlags(), kFound);
    {
        // Found in low-latency mode already: nothing is changed, and nothing is put back.
        testing::pretendSerialDriver(true, ASYNC_LOW_LATENCY);
        TermiosSerialLibrary lib({.lowLatency = true});
        ASSERT_EQ(lib.sio_open(kPort), sio::kOk);
        EXPECT_EQ(lib.sio_close(kPort), sio::kOk);
        // The driver already had low latency, so no flags were ever written: not on open and not
        // on close.
        EXPECT_EQ(testing::lastSerialFlagsSet(), std::nullopt);
        EXPECT_EQ(testing::pretendedSerialFlags(), ASYNC_LOW_LATENCY);
    }
    testing::pretendSerialDriver(false);
}

}  // namespace
}  // namespace zarvel
