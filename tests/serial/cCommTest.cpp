/*
 * Tests cComm against a fake serial library and a simulated clock, whose timer cComm borrows
 * through InitObject; advancing the clock fires that timer, and each tick polls the fake port. The
 * fixture's members are declared in the order they depend on each other. The clock is built before
 * the timer it creates, and serial and clock are built before comm. The tests check the library
 * calls made when the port list is built and when a port opens, write timeouts, how bursts
 * separated by silence become frames, port loss, tick-count wrap, and opening on a background task
 * that the test finishes by hand.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "platform/BackgroundTask.h"
#include "serial/cComm.h"
#include "tests/support/FakeSerialLibrary.h"
#include "tests/support/SimulatedClock.h"

namespace zarvel {
namespace {

using ::testing::ElementsAre;
using testing::FakeSerialLibrary;
using testing::SimulatedClock;

class cCommTest : public ::testing::Test {
protected:
    // tickOffset sets the simulated clock's starting tick count, so that the wrap tests can start
    // just before the count overflows. The OnComm subscription is kept as a member so that
    // onCommCount counts every announcement for the whole test.
    explicit cCommTest(std::uint32_t tickOffset = 0) : clock(tickOffset) {
        comm.InitObject(*timer);
        onCommSubscription = comm.OnComm.connect([this] { ++onCommCount; });
    }

    // Clearing the record after the open leaves only the library calls made later for the test to
    // inspect.
    void openPort(int port = 3, int baud = 9600) {
        serial.openablePorts.insert(port);
        ASSERT_EQ(comm.OpenComm(port, baud, 0, 0), cComm::kOpened);
        serial.clearRecord();
    }

    std::vector<std::string> routines() const {
        std::vector<std::string> names;
        for (const auto& call : serial.calls()) names.push_back(call.routine);
        return names;
    }

    SimulatedClock clock;
    FakeSerialLibrary serial;
    std::unique_ptr<testing::SimulatedTimer> timer = clock.createTimer();
    cComm comm{serial, clock};
    int onCommCount = 0;
    Subscription onCommSubscription;
};

// The constructor has already lent this timer once. Switching it on first shows that InitObject
// itself turns it off. The 50 ms interval is the poll period behind the clock steps used in the
// later tests.
TEST_F(cCommTest, InitObjectSwitchesTheLentTimerOffAt50ms) {
    timer->setEnabled(true);
    comm.InitObject(*timer);
    EXPECT_FALSE(timer->enabled());
    EXPECT_EQ(timer->interval(), 50);
}

// The list is reset to 100 entries whatever it held before, so {7, 7} becomes 100 zeros. Each of
// the 100 ports is tried with one open and one close.
TEST_F(cCommTest, PortListWithNoOpenablePortIsAllZeros) {
    std::vector<std::int32_t> list = {7, 7};
    EXPECT_EQ(comm.GetComPortList(list), 0);
    EXPECT_EQ(list, std::vector<std::int32_t>(100, 0));
    EXPECT_EQ(serial.callsTo("sio_open").size(), 100u);
    EXPECT_EQ(serial.callsTo("sio_close").size(), 100u);
}

// The ports are inserted as {7, 3} but listed in ascending order, and the rest of the list is
// zero. Each probed port is closed again, and cComm does not take itself to be open.
TEST_F(cCommTest, PortListNamesOpenablePortsInOrderAndClosesThem) {
    serial.openablePorts = {7, 3};
    std::vector<std::int32_t> list;
    EXPECT_EQ(comm.GetComPortList(list), 2);
    ASSERT_EQ(list.size(), 100u);
    EXPECT_EQ(list[0], 3);
    EXPECT_EQ(list[1], 7);
    EXPECT_EQ(list[2], 0);
    EXPECT_FALSE(serial.isOpen(3));
    EXPECT_FALSE(serial.isOpen(7));
    EXPECT_FALSE(comm.PortOpen());
}

// A port on a serial device server is listed from its address alone; no connection is tried.
TEST_F(cCommTest, PortListNamesPortsListedWithoutOpeningAndNeverOpensThem) {
    // Port 40 is both openable and listed, yet it appears only once, so the count is 4: port 3
    // found by probing plus the listed ports 9, 40 and 100. The 97 opens are the 100 probes minus
    // the three listed ports, none of which is touched.
    serial.openablePorts = {3, 40};
    serial.listedPorts = {9, 40, 100};
    std::vector<std::int32_t> list;
    EXPECT_EQ(comm.GetComPortList(list), 4);
    EXPECT_EQ(std::vector<std::int32_t>(list.begin(), list.begin() + 5),
              std::vector<std::int32_t>({3, 9, 40, 100, 0}));
    for (const auto& call : serial.calls()) {
        EXPECT_FALSE(serial.listedPorts.count(call.port)) << call.routine << " " << call.port;
    }
    EXPECT_EQ(serial.callsTo("sio_open").size(), 97u);
}

// The port cComm itself holds is reported without being probed, so no call names port 3 and it
// stays open.
TEST_F(cCommTest, PortListLeavesOurOwnOpenPortAlone) {
    openPort(3);
    serial.openablePorts.insert(5);
    std::vector<std::int32_t> list;
    EXPECT_EQ(comm.GetComPortList(list), 2);
    EXPECT_EQ(list[0], 3);
    EXPECT_EQ(list[1], 5);
    EXPECT_TRUE(serial.isOpen(3));
    EXPECT_TRUE(comm.PortOpen());
    for (const auto& call : serial.calls()) EXPECT_NE(call.port, 3) << call.routine;
}

// The first ioctl argument is the baud code: 12 for 9600 here, and 13 for 19200 in the next test.
// The open leaves a write timeout of 100 on the port and switches polling on.
TEST_F(cCommTest, OpenConfiguresTheLineInOrderAndStartsPolling) {
    serial.openablePorts = {12};
    EXPECT_EQ(comm.OpenComm(12, 9600, 0, 0), cComm::kOpened);
    EXPECT_THAT(routines(), ElementsAre("sio_open", "sio_ioctl", "sio_flowctrl", "sio_DTR",
                                        "sio_RTS", "sio_getbaud", "sio_SetWriteTimeouts"));
    EXPECT_EQ(serial.calls()[0].port, 12);
    EXPECT_THAT(serial.callsTo("sio_ioctl")[0].args, ElementsAre(12, sio::kDataBits8));
    EXPECT_THAT(serial.callsTo("sio_flowctrl")[0].args, ElementsAre(0));
    EXPECT_THAT(serial.callsTo("sio_DTR")[0].args, ElementsAre(1));
    EXPECT_THAT(serial.callsTo("sio_RTS")[0].args, ElementsAre(1));
    EXPECT_EQ(serial.writeTimeout(12), 100);
    EXPECT_TRUE(comm.PortOpen());
    EXPECT_TRUE(timer->enabled());
}

// The mode is a base of 3, with 4 added for stop-bit position 1 and 8 or 24 for parity positions 1
// and 2. For example, stop 1 with parity 2 gives 3 | 4 | 24 = 31.
TEST_F(cCommTest, StopBitAndParityPositionsMapToLibraryCodes) {
    struct Case {
        int stopBit, parity, mode;
    };
    const Case cases[] = {
        {0, 0, 3}, {1, 0, 3 | 4}, {0, 1, 3 | 8}, {0, 2, 3 | 24}, {1, 2, 3 | 4 | 24}};
    serial.openablePorts = {1};
    for (const Case& c : cases) {
        serial.clearRecord();
        ASSERT_EQ(comm.OpenComm(1, 19200, c.stopBit, c.parity), cComm::kOpened);
        EXPECT_THAT(serial.callsTo("sio_ioctl")[0].args, ElementsAre(13, c.mode));
        comm.CloseComm();
    }
}

// Positions outside the table leave the stored codes unchanged. After an open with stop 1 and
// parity 2, an open with (7, -1) still sends 3 | 4 | 24 = 31.
TEST_F(cCommTest, UnknownStopBitOrParityKeepsThePreviousCode) {
    serial.openablePorts = {1};
    ASSERT_EQ(comm.OpenComm(1, 9600, 2, 3), cComm::kOpened);
    EXPECT_THAT(serial.callsTo("sio_ioctl")[0].args, ElementsAre(12, 3));  // fresh: 1 stop, none
    comm.CloseComm();
    ASSERT_EQ(comm.OpenComm(1, 9600, 1, 2), cComm::kOpened);
    comm.CloseComm();
    serial.clearRecord();
    ASSERT_EQ(comm.OpenComm(1, 9600, 7, -1), cComm::kOpened);
    EXPECT_THAT(serial.callsTo("sio_ioctl")[0].args, ElementsAre(12, 3 | 4 | 24));
}

// A second open with different settings returns kAlreadyOpen, makes no library call and changes
// none of the stored line settings.
TEST_F(cCommTest, OpenWhileOpenChangesNothing) {
    openPort(3, 9600);
    const auto before = comm.lineSettings();
    EXPECT_EQ(comm.OpenComm(4, 115200, 1, 2), cComm::kAlreadyOpen);
    EXPECT_EQ(comm.lineSettings().Port, before.Port);
    EXPECT_EQ(comm.lineSettings().BaudCode, before.BaudCode);
    EXPECT_EQ(comm.lineSettings().StopBitsCode, before.StopBitsCode);
    EXPECT_EQ(comm.lineSettings().ParityCode, before.ParityCode);
    EXPECT_TRUE(serial.calls().empty());
}

// A refused rate stores a baud code of -1, while the port and the stop-bit code (4, for position
// 1) are still recorded. No library call is made and the timer stays off.
TEST_F(cCommTest, RatesOutsideTheBaudTableAreRefusedWithoutTouchingThePort) {
    serial.openablePorts = {2};
    for (const int rate : {43000, 56000}) {
        EXPECT_EQ(comm.OpenComm(2, rate, 1, 1), cComm::kBaudNotSupported) << rate;
        EXPECT_FALSE(comm.PortOpen());
        EXPECT_EQ(comm.lineSettings().BaudCode, -1);
        EXPECT_EQ(comm.lineSettings().Port, 2);
        EXPECT_EQ(comm.lineSettings().StopBitsCode, 4);
    }
    EXPECT_TRUE(serial.calls().empty());
    EXPECT_FALSE(timer->enabled());
}

// Each configuring routine is made to fail in turn. Even when sio_open itself fails, the last call
// is sio_close, and a timer that was on before the open is switched off.
TEST_F(cCommTest, ARefusedOrUnconfigurablePortIsClosedAgainWithPollingOff) {
    for (const char* failing : {"sio_open", "sio_ioctl", "sio_flowctrl", "sio_DTR", "sio_RTS"}) {
        serial.openablePorts = {5};
        serial.failures = {{failing, sio::kSystemError}};
        serial.clearRecord();
        timer->setEnabled(true);
        EXPECT_EQ(comm.OpenComm(5, 9600, 0, 0), cComm::kOpenFailed) << failing;
        EXPECT_FALSE(comm.PortOpen());
        EXPECT_FALSE(timer->enabled());
        EXPECT_EQ(serial.calls().back().routine, "sio_close") << failing;
        EXPECT_FALSE(serial.isOpen(5));
    }
}

// reportedRate is what the fake's sio_getbaud returns, with empty meaning no value. duringWrite is
// the timeout expected while SendData writes, and afterOpen is the timeout the open sets and the
// write must restore.
struct WriteTimeoutCase {
    std::optional<int> reportedRate;
    std::int32_t duringWrite;
    std::int32_t afterOpen;
};
// Lets gtest print a case in failure messages, naming it by its reported rate.
void PrintTo(const WriteTimeoutCase& c, std::ostream* os) {
    *os << "reported rate " << (c.reportedRate ? std::to_string(*c.reportedRate) : "none");
}

class SendDataTimeouts : public cCommTest,
                         public ::testing::WithParamInterface<WriteTimeoutCase> {};

TEST_P(SendDataTimeouts, WriteUsesTheRateTimeoutThenRestoresTheOpenOne) {
    serial.reportedBaud = GetParam().reportedRate;
    openPort(1, 9600);
    EXPECT_EQ(serial.writeTimeout(1), GetParam().afterOpen);
    Bytes frame = {0x00, 0x03, 0x00, 0x1F, 0x00, 0x01, 0xB4, 0x1D};
    comm.SendData(frame);
    ASSERT_EQ(serial.writes().size(), 1u);
    EXPECT_EQ(serial.writes()[0].bytes, frame);
    EXPECT_EQ(serial.writes()[0].timeoutMs, GetParam().duringWrite);
    EXPECT_EQ(serial.writeTimeout(1), GetParam().afterOpen);
}

// The expected write timeouts fit 512000 divided by the rate, rounded, with 512 as the least
// value. For example, 300 gives 1706.7, which rounds to 1707; 600 gives 853; and 50 gives 10240.
INSTANTIATE_TEST_SUITE_P(
    Rates, SendDataTimeouts,
    ::testing::Values(WriteTimeoutCase{300, 1707, 100}, WriteTimeoutCase{600, 853, 100},
                      WriteTimeoutCase{1000, 512, 100}, WriteTimeoutCase{115200, 512, 100},
                      WriteTimeoutCase{50, 10240, 100},
                      // A bit of 62.5 ms: the open's timeout rounds it to the even 62, 3 x 62.
                      WriteTimeoutCase{16, 32000, 186},
                      // A rate the library cannot report divides nothing.
                      WriteTimeoutCase{0, 512, 100}, WriteTimeoutCase{sio::kBadPort, 512, 100}),
    [](const ::testing::TestParamInfo<WriteTimeoutCase>& info) {
        // Only a positive rate goes into the test name. Any other value is named by its index, so
        // each name stays a valid identifier and unique.
        const int rate = info.param.reportedRate.value_or(0);
        return rate > 0 ? "At" + std::to_string(rate) + "Baud"
                        : "RateReported" + std::to_string(info.index);
    });

// The handler receives the caller's own array, at the same address. The write is still attempted
// on a closed port, and SendData returns false.
TEST_F(cCommTest, SendDataRaisesOnSendWithTheCallersArrayEvenOnAClosedPort) {
    Bytes frame = {0x01, 0x02};
    const Bytes* seen = nullptr;
    auto sub = comm.OnSend.connect([&](Bytes& sent) { seen = &sent; });
    EXPECT_FALSE(comm.SendData(frame));
    EXPECT_EQ(seen, &frame);
    EXPECT_EQ(serial.writes().size(), 1u);
}

// A timeout, a system error, or a result of 7 for this 8-byte frame all count as failure; only a
// full write returns true.
TEST_F(cCommTest, SendDataTellsWhetherEveryByteWasWritten) {
    openPort();
    Bytes frame = {0x00, 0x03, 0x00, 0x1F, 0x00, 0x01, 0xB4, 0x1D};
    EXPECT_TRUE(comm.SendData(frame));
    for (const int result : {sio::kWriteTimeout, sio::kSystemError, 7}) {
        serial.failures["sio_write"] = result;
        EXPECT_FALSE(comm.SendData(frame)) << result;
    }
}

// The tick at 50 ms reads two bytes, and the failed read at 100 ms closes the port before
// OnPortLost fires. The timer keeps running, so the two bytes are still announced. After a fresh
// open, nothing is reported again.
TEST_F(cCommTest, AFailedReadOnTheOpenPortClosesItAndIsReportedOnce) {
    int lost = 0;
    auto sub = comm.OnPortLost.connect([&] {
        ++lost;
        EXPECT_FALSE(comm.PortOpen()) << "closed before the report";
    });
    openPort();
    serial.queueRead(3, {0x01, 0x02});
    clock.advance(50);
    serial.failures["sio_read"] = sio::kBadPort;
    clock.advance(50);
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(serial.isOpen(3));

    // Reads on the closed port fail as always and report nothing more; the bytes collected
    // before the loss are still announced.
    clock.advance(500);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(onCommCount, 1);
    EXPECT_EQ(comm.GetData(), (Bytes{0x01, 0x02}));

    serial.failures.erase("sio_read");
    ASSERT_EQ(comm.OpenComm(3, 9600, 0, 0), cComm::kOpened);
    clock.advance(500);
    EXPECT_EQ(lost, 1);
}

// The two bursts arrive 50 ms apart and are joined because each tick measures silence from the
// last byte read.
TEST_F(cCommTest, BurstsWithin100msFormOneFrame) {
    openPort();
    clock.advance(50);
    serial.queueRead(3, {0x00, 0x03});
    clock.advance(60);  // read at 100 ms
    serial.queueRead(3, {0x02, 0x00});
    clock.advance(50);  // read at 150 ms
    clock.advance(100);
    EXPECT_EQ(onCommCount, 0);  // 100 ms of silence is not yet more than 100 ms
    // The tick at 300 ms sees 150 ms since the last byte, at 150 ms, and announces the frame.
    clock.advance(50);
    EXPECT_EQ(onCommCount, 1);
    EXPECT_EQ(comm.DataLen(), 4);
    EXPECT_EQ(comm.GetData(), (Bytes{0x00, 0x03, 0x02, 0x00}));
    // Later ticks with no new bytes do not announce the same frame again.
    clock.advance(1000);
    EXPECT_EQ(onCommCount, 1);
}

// Announcing a frame does not empty the collection; bytes accumulate until GetData takes them, so
// both frames come back together.
TEST_F(cCommTest, BurstsFurtherApartFormSeparateFrames) {
    openPort();
    serial.queueRead(3, {0xAA});
    clock.advance(300);
    EXPECT_EQ(onCommCount, 1);
    serial.queueRead(3, {0xBB});
    clock.advance(300);
    EXPECT_EQ(onCommCount, 2);
    EXPECT_EQ(comm.GetData(), (Bytes{0xAA, 0xBB}));
}

// OnComm fires only once for this single frame, even though the handler empties the collection
// during the notification.
TEST_F(cCommTest, HandlersSeeTheFrameAlreadyMarkedDone) {
    openPort();
    int nested = 0;
    auto sub = comm.OnComm.connect([&] {
        // A handler that takes the data and lets the timer tick again must not be re-notified.
        comm.GetData();
        ++nested;
    });
    serial.queueRead(3, {0x01});
    clock.advance(500);
    EXPECT_EQ(nested, 1);
}

// GetData sets DataLen to 0 but leaves the bytes in place. The second call shows that, with a
// length of zero, it returns the stored first byte.
TEST_F(cCommTest, GetDataWithNothingCollectedGivesOneByte) {
    EXPECT_EQ(comm.GetData(), Bytes{0x00});
    EXPECT_EQ(comm.DataLen(), 0);
    openPort();
    serial.queueRead(3, {0x42, 0x43});
    clock.advance(300);
    EXPECT_EQ(comm.GetData().size(), 2u);
    EXPECT_EQ(comm.GetData(), Bytes{0x42});  // the first byte of the earlier frame
    EXPECT_EQ(comm.DataLen(), 0);
}

// Closing leaves the timer running, so a pending frame is still announced once its silence has
// passed.
TEST_F(cCommTest, ClosingWithAFramePendingStillAnnouncesItOnce) {
    openPort();
    serial.queueRead(3, {0x11, 0x22});
    clock.advance(50);
    comm.CloseComm();
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_TRUE(timer->enabled());
    clock.advance(500);
    EXPECT_EQ(onCommCount, 1);
    EXPECT_EQ(comm.DataLen(), 2);
}

// The refused open switches the timer off, so the pending byte waits. Its silence, measured from
// 50 ms, is already over when the later open comes, so the frame is announced within two ticks.
TEST_F(cCommTest, AFramePendingWhenAnOpenIsRefusedWaitsForALaterOpen) {
    openPort();
    serial.queueRead(3, {0x11});
    clock.advance(50);
    comm.CloseComm();
    serial.openablePorts.clear();
    EXPECT_EQ(comm.OpenComm(3, 9600, 0, 0), cComm::kOpenFailed);
    clock.advance(1000);
    EXPECT_EQ(onCommCount, 0);
    serial.openablePorts = {3};
    EXPECT_EQ(comm.OpenComm(3, 9600, 0, 0), cComm::kOpened);
    clock.advance(100);
    EXPECT_EQ(onCommCount, 1);
    EXPECT_EQ(comm.GetData(), Bytes{0x11});
}

// Each chunk is filled with its own index. Since 20480 = 20 × 1024, the last byte kept is 19,
// which shows that chunk 20 was dropped whole.
TEST_F(cCommTest, AFullCollectionDropsTheExcessAndStillAnnouncesTheFrame) {
    openPort();
    const std::size_t chunks = 21;  // 21 × 1024 bytes > 20480
    for (std::size_t i = 0; i < chunks; ++i)
        serial.queueRead(3, std::vector<std::uint8_t>(1024, static_cast<std::uint8_t>(i)));
    clock.advance(50 * chunks);
    EXPECT_EQ(comm.DataLen(), 20480);
    clock.advance(200);
    EXPECT_EQ(onCommCount, 1);
    const Bytes data = comm.GetData();
    ASSERT_EQ(data.size(), 20480u);
    EXPECT_EQ(data.back(), 19);  // the 21st chunk was dropped
}

// The first tick takes 1024 bytes and the next takes the remaining 476, making 1500.
TEST_F(cCommTest, ReadsTakeAtMost1024BytesPerTick) {
    openPort();
    serial.queueRead(3, std::vector<std::uint8_t>(1500, 0x5A));
    clock.advance(50);
    EXPECT_EQ(comm.DataLen(), 1024);
    clock.advance(50);
    EXPECT_EQ(comm.DataLen(), 1500);
}

// The parameter becomes the clock's starting tick count.
class cCommTickWrapTest : public cCommTest, public ::testing::WithParamInterface<std::uint32_t> {
protected:
    cCommTickWrapTest() : cCommTest(GetParam()) {}
};

// The byte is read at 50 ms. The ticks at 100 and 150 ms see at most 100 ms of silence, and the
// tick at 200 ms sees 150 ms. The offsets put the count's wrap, or the 0x7FFFFFFF boundary,
// between the read and the announcing tick, so the difference only comes out right if it is taken
// modulo 2^32.
TEST_P(cCommTickWrapTest, SilenceIsMeasuredAcrossTheWrapOfTheTickCount) {
    openPort();
    serial.queueRead(3, {0x01});
    clock.advance(150);
    EXPECT_EQ(onCommCount, 0);
    clock.advance(50);
    EXPECT_EQ(onCommCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Offsets, cCommTickWrapTest,
                         ::testing::Values(0u, 0xFFFFFFFFu - 60u, 0x7FFFFFFFu - 60u,
                                           0xFFFFFFFFu - 120u),
                         [](const auto& info) {
                             return "StartingAt" + std::to_string(info.param);
                         });

// A task whose work runs when the test says, on the test's thread.
class ManualTask final : public BackgroundTask {
public:
    // start only stores the work and the completion callback; nothing runs until finish or abandon
    // is called.
    void start(std::function<int()> work, std::function<void(int)> done) override {
        work_ = std::move(work);
        done_ = std::move(done);
    }
    bool running() const override { return static_cast<bool>(done_); }
    // Runs any stored work on the calling thread but drops the callback, so no result is
    // delivered.
    void abandon() override {
        if (work_) work_();
        work_ = nullptr;
        done_ = nullptr;
    }
    // The callback is cleared before it is called, so running() is already false inside it and the
    // callback may start new work.
    void finish() {
        const int result = work_();
        work_ = nullptr;
        std::exchange(done_, nullptr)(result);
    }

private:
    std::function<int()> work_;
    std::function<void(int)> done_;
};

// A port on a serial device server opens on the lent task: until its result is back, the object
// leaves the library alone (no write, no poll, no second open) and a close is kept for then.
TEST(cCommBackgroundTest, AServersPortOpensOnTheTaskAndTheLibraryIsLeftAloneUntilItIsBack) {
    SimulatedClock clock;
    FakeSerialLibrary serial;
    ManualTask task;  // lent: it outlives the port object
    const auto timer = clock.createTimer();
    cComm comm{serial, clock};
    comm.InitObject(*timer);
    comm.lendBackgroundTask(task);
    serial.openablePorts = {3, 4};
    serial.listedPorts = {4};
    std::vector<std::int32_t> results;
    const auto note = [&](std::int32_t result) { results.push_back(result); };

    comm.openInBackground(3, 9600, 0, 0, note);  // a local port: at once, as OpenComm
    EXPECT_THAT(results, ElementsAre(cComm::kOpened));
    comm.CloseComm();
    serial.clearRecord();

    // Port 4 is listed, so its open goes to the task. Until finish is called, the library is not
    // called at all.
    comm.openInBackground(4, 19200, 0, 0, note);
    EXPECT_TRUE(comm.busy());
    EXPECT_TRUE(serial.calls().empty());
    EXPECT_FALSE(timer->enabled());
    EXPECT_EQ(comm.OpenComm(3, 9600, 0, 0), cComm::kAlreadyOpen);
    Bytes frame = {0x01};
    // While busy, SendData fails without writing, unlike on a plain closed port, where the write
    // is still attempted.
    EXPECT_FALSE(comm.SendData(frame));
    EXPECT_TRUE(serial.calls().empty());
    task.finish();
    EXPECT_THAT(results, ElementsAre(cComm::kOpened, cComm::kOpened));
    EXPECT_TRUE(comm.PortOpen());
    EXPECT_TRUE(timer->enabled());
    // The fake reports the rate that was configured on the task.
    EXPECT_EQ(serial.sio_getbaud(4), 19200);

    // Another rate on the open connection; closed meanwhile, the port is closed once it is back.
    comm.setRateInBackground(9600, note);
    EXPECT_FALSE(comm.PortOpen());
    comm.CloseComm();
    // The close is deferred: the port stays open until the task's result comes back.
    EXPECT_TRUE(serial.isOpen(4));
    task.finish();
    EXPECT_THAT(results, ElementsAre(cComm::kOpened, cComm::kOpened, cComm::kOpenFailed));
    EXPECT_FALSE(serial.isOpen(4));
    // The rate change reused the open connection; sio_open was called only once.
    EXPECT_EQ(serial.callsTo("sio_open").size(), 1u);

    // Given up: the library's waits are cancelled, the port left closed, no result.
    comm.openInBackground(4, 19200, 0, 0, note);
    // The result is dropped, and the fake records that its waits were cancelled.
    comm.abandonBackgroundWork();
    EXPECT_FALSE(comm.busy());
    EXPECT_TRUE(serial.waitsCancelled());
    EXPECT_FALSE(serial.isOpen(4));
    EXPECT_EQ(results.size(), 3u);
}

// After the scope ends, the timer is off and the port is closed. The final advance checks that no
// tick reaches the destroyed object.
TEST(cCommLifetime, DestructionStopsTheTimerAndClosesThePort) {
    SimulatedClock clock;
    FakeSerialLibrary serial;
    auto timer = clock.createTimer();
    serial.openablePorts = {4};
    {
        cComm comm(serial, clock);
        comm.InitObject(*timer);
        ASSERT_EQ(comm.OpenComm(4, 9600, 0, 0), cComm::kOpened);
    }
    EXPECT_FALSE(timer->enabled());
    EXPECT_FALSE(serial.isOpen(4));
    clock.advance(1000);  // the timer no longer reaches the destroyed object
}

}  // namespace
}  // namespace zarvel
