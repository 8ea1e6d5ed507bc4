/*
 * Tests the port search object on a real port object over the fake serial library and a simulated
 * clock, so the timing of every step can be checked exactly. SearchTest subscribes a recorder to
 * the search's four events and notes each one with the simulated time it came at. A test sets
 * which ports open, may attach a SimulatedModule answering at one rate, calls start() and advances
 * the clock. It then compares the recorded sequence and times. ThrowingSerialLibrary sits between
 * the port object and the fake, so open and close can throw where a test asks.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "search/cAutoComm.h"
#include "serial/cComm.h"
#include "tests/search/SimulatedModule.h"
#include "tests/support/FakeSerialLibrary.h"
#include "tests/support/SimulatedClock.h"

namespace zarvel {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FakeSerialLibrary;
using testing::SimulatedClock;
using testing::SimulatedModule;
using testing::SimulatedTimer;

// The rates a silent port that opens is expected to be walked through, in order; each one is
// started and then ends in a timeout.
const std::vector<int> kSearchRates = {300,   600,   1200,  2400,  4800,  9600,
                                       19200, 38400, 56000, 57600, 115200};

std::string started(int port, int rate) {
    return "start " + std::to_string(port) + " " + std::to_string(rate);
}
// The ok suffix tells an EndDetect that followed an answer from one that timed out.
std::string ended(int port, int rate, bool ok) {
    return "end " + std::to_string(port) + " " + std::to_string(rate) + (ok ? " ok" : " fail");
}
std::string received(const Bytes& bytes) { return "recv " + GetHEXString(bytes); }
const std::string kAllOK = "all ok";

// Forwards to the fake library, throwing where told to, as a port object's library might.
class ThrowingSerialLibrary final : public SerialLibrary {
public:
    explicit ThrowingSerialLibrary(FakeSerialLibrary& fake) : fake_(fake) {}

    // Called with the routine name and port before open and close; while unset, no call throws.
    std::function<bool(const std::string& routine, int port)> throwOn;

    int sio_open(int port) override {
        if (told("sio_open", port)) throw std::runtime_error("sio_open failed");
        return fake_.sio_open(port);
    }
    // Releases the port first, then fails.
    int sio_close(int port) override {
        // Decided before closing, so a predicate that asks whether the port is open still sees it
        // open.
        const bool fail = told("sio_close", port);
        const int result = fake_.sio_close(port);
        if (fail) throw std::runtime_error("sio_close failed");
        return result;
    }
    int sio_ioctl(int port, int baudCode, int mode) override {
        return fake_.sio_ioctl(port, baudCode, mode);
    }
    int sio_flowctrl(int port, int mode) override { return fake_.sio_flowctrl(port, mode); }
    int sio_DTR(int port, int mode) override { return fake_.sio_DTR(port, mode); }
    int sio_RTS(int port, int mode) override { return fake_.sio_RTS(port, mode); }
    int sio_getbaud(int port) override { return fake_.sio_getbaud(port); }
    int sio_GetWriteTimeouts(int port, std::int32_t& ms) override {
        return fake_.sio_GetWriteTimeouts(port, ms);
    }
    int sio_SetWriteTimeouts(int port, std::int32_t ms) override {
        return fake_.sio_SetWriteTimeouts(port, ms);
    }
    int sio_write(int port, const std::uint8_t* data, int length) override {
        return fake_.sio_write(port, data, length);
    }
    int sio_read(int port, std::uint8_t* buffer, int length) override {
        return fake_.sio_read(port, buffer, length);
    }
    bool listedWithoutOpening(int port) override { return fake_.listedWithoutOpening(port); }
    bool lineSetByServer(int port) override { return fake_.lineSetByServer(port); }

private:
    bool told(const std::string& routine, int port) const {
        return throwOn && throwOn(routine, port);
    }

    FakeSerialLibrary& fake_;
};

// A search object on a real port object over the fake library, on simulated time, with every
// event it raises written down in order together with the simulated time it came at.
class SearchTest : public ::testing::Test {
protected:
    SearchTest() {
        // Gives the port object the timer it polls on, then subscribes the recorder to the search
        // object's events.
        comm.InitObject(*pollTimer);
        connectRecorder();
    }
    // The port object closes its port on destruction.
    ~SearchTest() override { library.throwOn = nullptr; }

    void connectRecorder() {
        subscriptions.clear();
        subscriptions.push_back(search->StartDetect.connect(
            [this](std::int32_t port, std::int32_t rate) { note(started(port, rate)); }));
        subscriptions.push_back(
            search->EndDetect.connect([this](std::int32_t port, std::int32_t rate, bool ok) {
                note(ended(port, rate, ok));
            }));
        subscriptions.push_back(search->RecvData.connect([this](Bytes& data, bool& isContinue) {
            note(received(data));
            // Setting isContinue makes the search go on to the next rate instead of ending, as
            // AnOwnerThatAsksToGoOn checks.
            if (continueAfterAnswer) isContinue = true;
        }));
        subscriptions.push_back(search->AllOK.connect([this] {
            note(kAllOK);
            // Lets a test act from inside AllOK, for example by releasing the search object.
            if (onAllOK) onAllOK();
        }));
    }

    void start() {
        // InitComm closes any port the port object holds and prepares the 300 ms step timer; only
        // StartAutoDetect sets the steps going.
        search->InitComm(comm, *searchTimer, probe);
        search->StartAutoDetect();
    }

    void note(std::string event) {
        events.push_back(event);
        // times stays parallel to events: the same index gives an event's simulated time.
        times.push_back(clock.now());
    }

    std::uint64_t timeOf(const std::string& event) const {
        // Finds the first matching event; a missing one fails the test and yields 0, so the later
        // arithmetic still runs.
        const auto it = std::find(events.begin(), events.end(), event);
        EXPECT_NE(it, events.end()) << event;
        return it == events.end() ? 0 : times[static_cast<std::size_t>(it - events.begin())];
    }

    // Runs the search for as long as the slowest search that finds nothing could take.
    void runSearch() { clock.advance(60'000); }

    // What a port that opens but never answers logs: every rate, 56000 refused by the port object.
    static std::vector<std::string> silentPort(int port) {
        // Each of the 11 rates adds a start and a failed end, so a silent port gives 22 events,
        // 56000 included.
        std::vector<std::string> expected;
        for (int rate : kSearchRates) {
            expected.push_back(started(port, rate));
            expected.push_back(ended(port, rate, false));
        }
        return expected;
    }

    SimulatedClock clock;
    FakeSerialLibrary serial;
    ThrowingSerialLibrary library{serial};
    // Two separate timers on the one clock: the port object's poll and the search's step timer.
    std::unique_ptr<SimulatedTimer> pollTimer = clock.createTimer();
    std::unique_ptr<SimulatedTimer> searchTimer = clock.createTimer();
    cComm comm{library, clock};
    int pumpCount = 0;
    std::function<void()> onPump;
    // The callback the search calls to let events run during a step; pumpCount lets tests count
    // those calls, and onPump lets a test act at that point.
    std::unique_ptr<cAutoComm> search = std::make_unique<cAutoComm>([this] {
        ++pumpCount;
        if (onPump) onPump();
    });
    // The probe written on every step; its sealed bytes are checked in the first test.
    Bytes probe = GetSealedFrame("00 03 00 00 00 05");
    bool continueAfterAnswer = false;
    std::function<void()> onAllOK;
    std::vector<Subscription> subscriptions;
    std::vector<std::string> events;
    std::vector<std::uint64_t> times;
};

TEST_F(SearchTest,
       InitCommClosesTheOwnersPortAndTheFirstStepProbesCom1At300Baud300msAfterTheStart) {
    serial.openablePorts = {1, 4};
    ASSERT_EQ(comm.OpenComm(4, 9600, 1, 2), cComm::kOpened);
    // A running timer at another interval shows that InitComm both stops it and resets it to 300
    // ms.
    searchTimer->setInterval(50);
    searchTimer->setEnabled(true);

    search->InitComm(comm, *searchTimer, probe);
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_FALSE(serial.isOpen(4));
    EXPECT_FALSE(searchTimer->enabled());
    EXPECT_EQ(searchTimer->interval(), 300);
    EXPECT_EQ(search->searchState(), cAutoComm::kInitialised);
    clock.advance(1000);
    EXPECT_TRUE(events.empty()) << "no step before StartAutoDetect";

    // Clears the record so that only the first step's library calls are checked.
    serial.clearRecord();
    search->StartAutoDetect();
    // Advancing 299 ms and then 1 ms pins the first step to exactly 300 ms after the start.
    clock.advance(299);
    EXPECT_TRUE(events.empty());
    clock.advance(1);
    EXPECT_THAT(events, ElementsAre(started(1, 300)));
    EXPECT_EQ(search->ComPort(), 1);
    EXPECT_EQ(search->Baudrate(), 300);
    EXPECT_EQ(search->searchState(), cAutoComm::kWaitingForAnswer);
    // One stop bit, no parity, 8 data bits; the probe as sealed by the owner.
    const auto ioctl = serial.callsTo("sio_ioctl");
    ASSERT_EQ(ioctl.size(), 1u);
    EXPECT_EQ(ioctl[0].port, 1);
    EXPECT_EQ(ioctl[0].args, (std::vector<std::int64_t>{5, sio::kDataBits8}));
    ASSERT_EQ(serial.writes().size(), 1u);
    EXPECT_EQ(GetHEXString(serial.writes()[0].bytes), "00 03 00 00 00 05 84 18");
    EXPECT_EQ(pumpCount, 2) << "events run after closing and after sending";
}

TEST_F(SearchTest, ASearchThatFindsNothingWalksEveryPortAndEndsOnce) {
    serial.openablePorts = {2};
    start();
    runSearch();

    std::vector<std::string> expected = {started(1, 300), ended(1, 300, false)};
    const auto port2 = silentPort(2);
    expected.insert(expected.end(), port2.begin(), port2.end());
    // Ports 3 to 16 never open, so each gets only its 300 baud step.
    for (int port = 3; port <= 16; ++port) {
        expected.push_back(started(port, 300));
        expected.push_back(ended(port, 300, false));
    }
    expected.push_back(kAllOK);
    EXPECT_THAT(events, ElementsAreArray(expected));

    // A failed open moves on 10 ms later; the 300 baud step keeps its 4.5 probe times (1200 ms).
    EXPECT_EQ(timeOf(started(1, 300)), 300u);
    EXPECT_EQ(timeOf(started(2, 300)), 310u);
    // 310 plus COM2's 1200 ms wait at 300 baud gives 1510, and the next rate follows 10 ms later
    // at 1520.
    EXPECT_EQ(timeOf(ended(2, 300, false)), 1510u);
    EXPECT_EQ(timeOf(started(2, 600)), 1520u);
    // The gap after the 56000 step is the same 10 ms as after any other timeout.
    EXPECT_EQ(timeOf(started(2, 57600)), timeOf(ended(2, 56000, false)) + 10);
    // Moving to the next port after a failed open also takes 10 ms.
    EXPECT_EQ(timeOf(started(6, 300)), timeOf(ended(5, 300, false)) + 10);

    EXPECT_FALSE(searchTimer->enabled());
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_FALSE(serial.isOpen(2));
    // No port beyond COM16 is ever opened.
    for (const auto& call : serial.callsTo("sio_open")) EXPECT_LE(call.port, 16);
}

// At each rate the module answers only after the probe and its answer have crossed the line,
// and the port object announces it only after more than 100 ms of silence on its 50 ms poll.
class SearchAtRateTest : public SearchTest, public ::testing::WithParamInterface<int> {};

TEST_P(SearchAtRateTest, AModuleIsFoundOnThePortAndRateItAnsweredOn) {
    const int rate = GetParam();
    // COM5 also opens but must never be reached, because the search ends at the module on COM3.
    serial.openablePorts = {3, 5};
    SimulatedModule module(clock, serial, 3, rate);
    std::vector<std::pair<int, int>> reportedWith;
    // Notes the port and rate the search object reports while RecvData runs; they must match where
    // the module sits.
    subscriptions.push_back(search->RecvData.connect(
        [&](Bytes&, bool&) { reportedWith.emplace_back(search->ComPort(), search->Baudrate()); }));
    start();
    runSearch();

    std::vector<std::string> expected = {started(1, 300), ended(1, 300, false), started(2, 300),
                                         ended(2, 300, false)};
    // Every rate below the module's times out on COM3; the loop stops after starting the module's
    // rate, whose end must be ok.
    for (int r : kSearchRates) {
        expected.push_back(started(3, r));
        if (r == rate) break;
        expected.push_back(ended(3, r, false));
    }
    expected.insert(expected.end(),
                    {received(SimulatedModule::answer()), ended(3, rate, true), kAllOK});
    EXPECT_THAT(events, ElementsAreArray(expected));
    EXPECT_THAT(reportedWith, ElementsAre(std::make_pair(3, rate)));
}

// 56000 is not among these rates, the one the port object cannot set.
INSTANTIATE_TEST_SUITE_P(Rates, SearchAtRateTest,
                         ::testing::Values(300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600,
                                           115200),
                         [](const auto& info) {
                             return "At" + std::to_string(info.param) + "Baud";
                         });

TEST_F(SearchTest, AnAnswerEndsTheSearchInOneTickUnlessTheOwnerAsksToGoOn) {
    serial.openablePorts = {2};
    SimulatedModule module(clock, serial, 2, 300);
    start();
    runSearch();

    EXPECT_THAT(events,
                ElementsAre(started(1, 300), ended(1, 300, false), started(2, 300),
                            received(SimulatedModule::answer()), ended(2, 300, true), kAllOK));
    // The receipt, the ok end and AllOK all come at the same simulated instant, within one tick.
    EXPECT_EQ(timeOf(received(SimulatedModule::answer())), timeOf(kAllOK));
    EXPECT_EQ(search->searchState(), cAutoComm::kAnswerSeen);
    EXPECT_FALSE(searchTimer->enabled());
    // When the search has ended, the step timer is stopped and back at 300 ms.
    EXPECT_EQ(searchTimer->interval(), 300);
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_FALSE(serial.isOpen(2));
}

TEST_F(SearchTest, AnOwnerThatAsksToGoOnGetsTheNextRateOnTheSamePort10msLater) {
    serial.openablePorts = {2};
    SimulatedModule module(clock, serial, 2, 300);
    continueAfterAnswer = true;
    start();
    runSearch();

    ASSERT_GE(events.size(), 8u);
    // Events 4 to 6: after the ok end at 300, the search goes on to 600 on COM2, where the module,
    // set to 300, stays silent.
    EXPECT_THAT(std::vector<std::string>(events.begin() + 4, events.begin() + 7),
                ElementsAre(ended(2, 300, true), started(2, 600), ended(2, 600, false)));
    EXPECT_EQ(timeOf(started(2, 600)), timeOf(ended(2, 300, true)) + 10);
    EXPECT_EQ(std::count(events.begin(), events.end(), kAllOK), 1);
    // AllOK still comes exactly once, after the whole walk.
    EXPECT_EQ(events.back(), kAllOK);
}

// An announcement is the answer of whatever step is current when it comes, whatever the state.
struct AnnouncementCase {
    // Each case gives the test's name, the ports that open, and how long after start the port
    // object announces data.
    const char* name;
    std::set<int> openablePorts;
    std::uint64_t announcedAt;
};
void PrintTo(const AnnouncementCase& c, std::ostream* os) { *os << c.name; }

class SearchAnnouncementTest : public SearchTest,
                               public ::testing::WithParamInterface<AnnouncementCase> {};

TEST_P(SearchAnnouncementTest, TheNextTick300msLaterTakesItAsTheCurrentStepsAnswer) {
    serial.openablePorts = GetParam().openablePorts;
    start();
    clock.advance(GetParam().announcedAt);
    // Only what follows the announcement is recorded from here on.
    events.clear();
    times.clear();
    // Raising OnComm directly stands for the port object announcing received data; the state
    // changes at once, before any tick.
    comm.OnComm.raise();
    EXPECT_EQ(search->searchState(), cAutoComm::kAnswerSeen);
    const std::uint64_t announced = clock.now();

    clock.advance(299);
    EXPECT_TRUE(events.empty());
    clock.advance(1);
    // The reported data is the single byte 0x00, credited to COM1 at 300 baud, the step that was
    // current at the announcement.
    EXPECT_THAT(events, ElementsAre(received({0x00}), ended(1, 300, true), kAllOK));
    EXPECT_EQ(times.front(), announced + 300);
    EXPECT_FALSE(comm.PortOpen());
}

// COM1's 300 baud step starts at 300 and times out at 1500, and the next step would start at 1510.
// 1505 therefore falls between the two steps, and 350 falls inside the step's wait.
INSTANTIATE_TEST_SUITE_P(States, SearchAnnouncementTest,
                         ::testing::Values(AnnouncementCase{"BetweenStepsAfterATimeout", {1}, 1505},
                                           AnnouncementCase{
                                               "WhileWaitingForTheProbesAnswer", {1}, 350}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SearchTest, AnAnnouncementWhileAStepLetsEventsRunIsOverriddenByThatStep) {
    serial.openablePorts = {1};
    // Raises OnComm each time the first step lets events run, as if data arrived while that step
    // was still setting up.
    onPump = [this] { comm.OnComm.raise(); };
    start();
    clock.advance(300);
    onPump = nullptr;
    // After its pump, the step sets the state back to waiting with its full 1200 ms timeout, so
    // the announcement is lost.
    EXPECT_EQ(search->searchState(), cAutoComm::kWaitingForAnswer);
    EXPECT_EQ(searchTimer->interval(), 1200);
    clock.advance(1200);
    EXPECT_THAT(events, ElementsAre(started(1, 300), ended(1, 300, false)));
}

// The owner may release the search object from its handlers, AllOK above all; the object is then
// inside its own tick and must touch nothing of itself afterwards (the sanitizer build checks).
struct ReleaseCase {
    // Flags choose whether a module answers on COM2, and which handler releases the search: AllOK,
    // RecvData or the event pump.
    const char* name;
    bool moduleOnCom2;
    bool releaseInAllOK;
    bool releaseInRecvData;
    bool releaseInPump;
};
void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }

class SearchReleaseTest : public SearchTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(SearchReleaseTest, ReleasingTheObjectFromItsOwnEventsIsSafe) {
    const ReleaseCase& c = GetParam();
    serial.openablePorts = {2};
    std::unique_ptr<SimulatedModule> module;
    if (c.moduleOnCom2) module = std::make_unique<SimulatedModule>(clock, serial, 2, 300);
    if (c.releaseInAllOK) onAllOK = [this] { search.reset(); };
    if (c.releaseInRecvData) {
        subscriptions.push_back(
            search->RecvData.connect([this](Bytes&, bool&) { search.reset(); }));
    }
    if (c.releaseInPump) onPump = [this] { search.reset(); };
    start();
    runSearch();

    // Every case must end with the object gone.
    EXPECT_EQ(search.get(), nullptr);
    const auto eventsWhenReleased = events.size();
    // Another full search's worth of time must record nothing, so no timer of the released object
    // still reaches a handler.
    runSearch();
    EXPECT_EQ(events.size(), eventsWhenReleased) << "nothing happens after the release";
}

// AllOK is covered both after a walk that found nothing and after an answer.
INSTANTIATE_TEST_SUITE_P(
    Handlers, SearchReleaseTest,
    ::testing::Values(ReleaseCase{"AllOKAfterNothingFound", false, true, false, false},
                      ReleaseCase{"AllOKAfterAnAnswer", true, true, false, false},
                      ReleaseCase{"RecvData", true, false, true, false},
                      ReleaseCase{"LettingEventsRun", false, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Counts the recorded calls of one routine on one port.
int callsTo(const FakeSerialLibrary& serial, const std::string& routine, int port) {
    const auto calls = serial.callsTo(routine);
    return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                          [port](const auto& c) { return c.port == port; }));
}

// COM3 and COM4 are on serial device servers: COM3 a raw TCP port, whose server sets its line,
// COM4 an RFC 2217 port with the module behind it at 57600. Each is connected once for its turn:
// COM3 is probed once, at the factory rate; COM4's rates are set one by one on its connection,
// 56000 (which the port object cannot set) skipped without closing it.
TEST_F(SearchTest, AServersPortIsConnectedOnceForItsTurnAndARawOneProbedOnce) {
    serial.openablePorts = {3, 4};
    // listedPorts and serverLinePorts make COM3 and COM4 server ports, with COM3 the one whose
    // line its server sets.
    serial.listedPorts = {3, 4};
    serial.serverLinePorts = {3};
    SimulatedModule module(clock, serial, 4, 57600);
    start();
    runSearch();

    std::vector<std::string> expected = {started(1, 300),  ended(1, 300, false),
                                         started(2, 300),  ended(2, 300, false),
                                         started(3, 9600), ended(3, 9600, false)};
    for (int rate : {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000}) {
        expected.push_back(started(4, rate));
        expected.push_back(ended(4, rate, false));
    }
    expected.insert(expected.end(), {started(4, 57600), received(SimulatedModule::answer()),
                                     ended(4, 57600, true), kAllOK});
    EXPECT_THAT(events, ElementsAreArray(expected));
    EXPECT_EQ(callsTo(serial, "sio_open", 3), 1);
    EXPECT_EQ(callsTo(serial, "sio_write", 3), 1);
    EXPECT_EQ(callsTo(serial, "sio_open", 4), 1);
    // Nine settings: the eight rates from 300 to 38400, plus 57600; the 56000 step sets nothing.
    EXPECT_EQ(callsTo(serial, "sio_ioctl", 4), 9);
    // The step at 9600 on a local port waits 324 ms; the network's round trip adds 50.
    EXPECT_EQ(timeOf(ended(3, 9600, false)) - timeOf(started(3, 9600)), 374u);
    EXPECT_FALSE(serial.isOpen(3) || serial.isOpen(4));
}

// A connection lost in the middle of a server port's turn ends the turn: the search does not
// connect again.
TEST_F(SearchTest, AServersPortWhoseConnectionIsLostEndsItsTurn) {
    serial.openablePorts = {1};
    serial.listedPorts = {1};
    // From the second write on, which is the 600 baud probe, every read fails with kBadPort,
    // standing for a lost connection.
    serial.onWrite = [this](int, const std::vector<std::uint8_t>&) {
        if (serial.callsTo("sio_write").size() == 2) serial.failures["sio_read"] = sio::kBadPort;
    };
    start();
    runSearch();

    ASSERT_GE(events.size(), 6u);
    EXPECT_THAT(std::vector<std::string>(events.begin(), events.begin() + 6),
                ElementsAre(started(1, 300), ended(1, 300, false), started(1, 600),
                            ended(1, 600, false), started(1, 1200), ended(1, 1200, false)));
    // After the 1200 step the search moves to COM2; the next check shows COM1 was never opened
    // again.
    EXPECT_EQ(events[6], started(2, 300));
    EXPECT_EQ(callsTo(serial, "sio_open", 1), 1);
}

TEST_F(SearchTest, ErrorsOfThePortObjectInClosingAndOpeningArePassedOver) {
    serial.openablePorts = {1, 2, 4};
    // COM4 is open on the port object before the search starts, so InitComm has a port to close.
    ASSERT_EQ(comm.OpenComm(4, 9600, 0, 0), cComm::kOpened);
    SimulatedModule module(clock, serial, 2, 300);
    // Closing an open port fails after releasing it; opening COM1 fails outright.
    library.throwOn = [this](const std::string& routine, int port) {
        return (routine == "sio_close" && serial.isOpen(port)) ||
               (routine == "sio_open" && port == 1);
    };
    start();
    // The close threw, yet the fake had already released COM4.
    EXPECT_FALSE(serial.isOpen(4));
    runSearch();

    // COM1's failed open shows as a timed-out step; the search then goes on to find the module on
    // COM2.
    EXPECT_THAT(events,
                ElementsAre(started(1, 300), ended(1, 300, false), started(2, 300),
                            received(SimulatedModule::answer()), ended(2, 300, true), kAllOK));
    // Closing COM2 at the end throws as well, after releasing it, and the port still ends up
    // closed.
    EXPECT_FALSE(serial.isOpen(2));
}

}  // namespace
}  // namespace zarvel
