/*
 * Drives ReplyExchange::transact against a fake serial library on a simulated clock: each test
 * queues bytes at chosen milliseconds, then checks the outcome, the reply and the simulated time
 * at which transact returned. Parameterised tables cover collecting a reply among garbage, other
 * stations' frames and bad CRCs, taking the request's echo off with local echo, and the first-byte
 * deadline. Single tests check that stale input is discarded before the write, and how failed
 * writes, failed reads, an unflushable port, cancelling and a malformed request end the exchange.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/SerialLibrary.h"
#include "serial/ReplyExchange.h"
#include "tests/support/FakeSerialLibrary.h"
#include "tests/support/SimulatedClock.h"

namespace zarvel {
namespace {

using testing::FakeSerialLibrary;
using testing::SimulatedClock;
using Outcome = ReplyExchange::Outcome;

constexpr int kPort = 3;
constexpr std::uint32_t kTimeoutMs = 100;

// hex keeps the bytes exactly as written, so raw chunks and kBadCrc can be queued as given;
// sealedHex builds a complete frame through GetSealedFrame.
Bytes hex(const std::string& text) { return GetByteArrForHexString(text, " "); }
Bytes sealedHex(const std::string& text) { return GetSealedFrame(text); }

// The serial baud read and the module's answer (index 5: 9600).
const Bytes kRead = sealedHex("00 03 00 1F 00 01");
// Kept as hexadecimal text so cases compare GetHEXString output directly and can splice it into
// longer chunks.
const std::string kAnswer = "00 03 02 00 05 45 87";

// Gives EXPECT_STREQ readable names on a mismatch; a value outside the five outcomes prints "?".
const char* outcomeName(Outcome o) {
    switch (o) {
        case Outcome::Answer:
            return "Answer";
        case Outcome::Exception:
            return "Exception";
        case Outcome::Timeout:
            return "Timeout";
        case Outcome::PortFailed:
            return "PortFailed";
        case Outcome::Cancelled:
            return "Cancelled";
    }
    return "?";
}

class ReplyExchangeTest : public ::testing::Test {
protected:
    // useClock lets the fake deliver its timed reads by the simulated clock; the port must be
    // openable before sio_open; clearRecord then empties the call record so a test sees only the
    // calls transact makes.
    ReplyExchangeTest() {
        serial.useClock(clock);
        serial.openablePorts.insert(kPort);
        serial.sio_open(kPort);
        serial.clearRecord();
        // Every frame the exchange reports is kept as text, so tests can check whether a frame was
        // shown as sent or received.
        exchange.setTrafficObserver([this](bool sent, const Bytes& frame) {
            traffic.push_back((sent ? "sent " : "received ") + GetHEXString(frame));
        });
    }

    SimulatedClock clock;
    FakeSerialLibrary serial;
    // Declared after clock and serial because it takes both, and members are built in declaration
    // order.
    ReplyExchange exchange{serial, kPort, clock};
    std::vector<std::string> traffic;
};

// Bytes arriving in chunks at simulated times after the request left at 0.
struct Arrival {
    // Simulated milliseconds from the start, when the request is written, so this is also the
    // delay after the write.
    std::uint64_t atMs;
    std::string bytes;
};

struct CollectCase {
    const char* name;
    std::vector<Arrival> arrivals;
    Outcome outcome;
    std::string reply;         // hexadecimal text of the reply returned, "" for none
    std::uint64_t finishedAt;  // simulated time when transact returned
};

// Lets gtest print a parameter by its name instead of its raw bytes.
void PrintTo(const CollectCase& c, std::ostream* os) { *os << c.name; }

class CollectingTheReply : public ReplyExchangeTest,
                           public ::testing::WithParamInterface<CollectCase> {};

// finishedAt checks timing as well as content: a complete reply returns at the time its last chunk
// arrives, while anything else waits the full 100 ms.
TEST_P(CollectingTheReply, ReturnsAsSoonAsTheReplyIsCompleteAndNeverAfterTheTimeout) {
    const CollectCase& c = GetParam();
    for (const Arrival& a : c.arrivals) serial.queueReadAt(kPort, a.atMs, hex(a.bytes));
    const auto result = exchange.transact(kRead, kTimeoutMs);
    EXPECT_STREQ(outcomeName(result.outcome), outcomeName(c.outcome));
    EXPECT_EQ(GetHEXString(result.reply), c.reply);
    EXPECT_EQ(clock.now(), c.finishedAt);
}

const std::string kAnotherStation = GetHEXString(sealedHex("01 03 02 00 07"));
// kAnswer with its last byte changed, queued raw through hex so the wrong CRC reaches the
// exchange.
const std::string kBadCrc = "00 03 02 00 05 45 88";
// Sealed like a real frame; transact must report it as Exception, not Answer, and still return it
// whole.
const std::string kException = GetHEXString(sealedHex("00 83 02"));

// Points to note: GarbageInTheSameChunk finds the reply in the middle of one chunk and drops the
// trailing bytes; CompleteExactlyAtTheTimeout shows an arrival at 100 ms still counts;
// CompletesTooLate returns no reply at 100 ms and drops the four bytes it had; CrcTakenForData is
// 5 bytes where its byte count of 2 asks for 7, the length of kAnswer.
INSTANTIATE_TEST_SUITE_P(
    Arrivals, CollectingTheReply,
    ::testing::Values(
        CollectCase{"WholeReply", {{5, kAnswer}}, Outcome::Answer, kAnswer, 5},
        CollectCase{"SplitAcrossReads",
                    {{5, "00 03"}, {9, "02 00"}, {12, "05 45 87"}},
                    Outcome::Answer,
                    kAnswer,
                    12},
        CollectCase{"ByteByByte",
                    {{1, "00"}, {2, "03"}, {3, "02"}, {4, "00"}, {5, "05"}, {6, "45"}, {7, "87"}},
                    Outcome::Answer,
                    kAnswer,
                    7},
        CollectCase{
            "GarbageBefore", {{3, "FF 13 00 00"}, {5, kAnswer}}, Outcome::Answer, kAnswer, 5},
        CollectCase{"GarbageInTheSameChunk",
                    {{5, "00 00 7E " + kAnswer + " 11 22"}},
                    Outcome::Answer,
                    kAnswer,
                    5},
        CollectCase{"AnotherStationFirst",
                    {{3, kAnotherStation}, {6, kAnswer}},
                    Outcome::Answer,
                    kAnswer,
                    6},
        // A stray "00 03 FF" announces 260 bytes; the reply right behind it must not wait for them.
        CollectCase{"FalseStartAnnouncingALongReply",
                    {{3, "00 03 FF"}, {5, kAnswer}},
                    Outcome::Answer,
                    kAnswer,
                    5},
        CollectCase{
            "BadCrcThenTheReply", {{3, kBadCrc}, {8, kAnswer}}, Outcome::Answer, kAnswer, 8},
        CollectCase{"ExceptionReply", {{4, kException}}, Outcome::Exception, kException, 4},
        CollectCase{"CompleteExactlyAtTheTimeout", {{100, kAnswer}}, Outcome::Answer, kAnswer, 100},
        CollectCase{"NothingComes", {}, Outcome::Timeout, "", kTimeoutMs},
        CollectCase{"NeverCompletes", {{5, "00 03 02 00"}}, Outcome::Timeout, "", kTimeoutMs},
        CollectCase{"CompletesTooLate",
                    {{5, "00 03 02 00"}, {101, "05 45 87"}},
                    Outcome::Timeout,
                    "",
                    kTimeoutMs},
        CollectCase{"OnlyABadCrc", {{5, kBadCrc}}, Outcome::Timeout, "", kTimeoutMs},
        CollectCase{"OnlyAnotherStation", {{5, kAnotherStation}}, Outcome::Timeout, "", kTimeoutMs},
        // Passes its CRC, but its byte count claims the CRC bytes as data.
        CollectCase{"CrcTakenForData", {{5, "00 03 02 F0 F1"}}, Outcome::Timeout, "", kTimeoutMs}),
    [](const auto& info) { return std::string(info.param.name); });

// A line that sends back every byte sent: what comes back after the request leaves, with and
// without the request's echo taken off.
struct EchoCase {
    const char* name;
    bool localEcho;
    Bytes request;
    std::vector<std::pair<std::uint64_t, Bytes>> arrivals;  // ms after the write, bytes
    Outcome outcome;
    Bytes reply;
};

// Appends b to a copy of a; used to put the echo's tail and the answer into one chunk.
Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kWrite = sealedHex("00 06 00 28 00 01");
// kRead cut after its third byte, so its echo arrives over two reads.
const Bytes kReadHead(kRead.begin(), kRead.begin() + 3);
const Bytes kReadTail(kRead.begin() + 3, kRead.end());

class OnAnEchoingLine : public ReplyExchangeTest, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(OnAnEchoingLine, TheRequestsOwnBytesAreTakenOffOnlyWithLocalEcho) {
    const EchoCase& c = GetParam();
    // Arrivals are queued from the write hook and timed from the clock at the write, so nothing
    // can arrive before the request leaves; c is taken by reference, which holds because the
    // parameter outlives transact.
    serial.onWrite = [this, &c](int port, const std::vector<std::uint8_t>&) {
        for (const auto& [after, bytes] : c.arrivals)
            serial.queueReadAt(port, clock.now() + after, bytes);
    };
    exchange.setLocalEcho(c.localEcho);
    const auto result = exchange.transact(c.request, kTimeoutMs);
    EXPECT_EQ(outcomeName(result.outcome), std::string(outcomeName(c.outcome)));
    EXPECT_EQ(GetHEXString(result.reply), GetHEXString(c.reply));
}

// Without local echo, a write's echo is the same bytes as its confirmation and is accepted; with
// it, the first copy is taken off and only a second copy answers. A read request's echo is skipped
// even without local echo.
INSTANTIATE_TEST_SUITE_P(
    ReplyExchangeTest, OnAnEchoingLine,
    ::testing::Values(
        // The hazard --local-echo is for: with no module behind the line, a write's own echo
        // passes for the module's confirmation (the read-back after it is what catches this).
        EchoCase{"WithoutItAWritesEchoPassesForTheConfirmation",
                 false,
                 kWrite,
                 {{1, kWrite}},
                 Outcome::Answer,
                 kWrite},
        EchoCase{
            "WithItAWritesEchoAloneIsNoAnswer", true, kWrite, {{1, kWrite}}, Outcome::Timeout, {}},
        EchoCase{"WithItTheModulesConfirmationAfterTheEchoIsTaken",
                 true,
                 kWrite,
                 {{1, kWrite}, {8, kWrite}},
                 Outcome::Answer,
                 kWrite},
        EchoCase{"AnEchoSplitAcrossReadsIsTakenOffWithTheAnswerRightBehindIt",
                 true,
                 kRead,
                 {{1, kReadHead}, {2, join(kReadTail, hex(kAnswer))}},
                 Outcome::Answer,
                 hex(kAnswer)},
        EchoCase{"WithoutItARequestsEchoBeforeAReadAnswerIsSkipped",
                 false,
                 kRead,
                 {{1, kRead}, {6, hex(kAnswer)}},
                 Outcome::Answer,
                 hex(kAnswer)},
        // The answer starts with the request's station and function: held back as a possible
        // echo, then kept when the next byte breaks off.
        EchoCase{"WithItOnALineThatDoesNotEchoTheAnswerIsKept",
                 true,
                 kRead,
                 {{5, hex(kAnswer)}},
                 Outcome::Answer,
                 hex(kAnswer)}),
    [](const auto& info) { return std::string(info.param.name); });

// A probe's wait, given a first-byte deadline at 80 of its 100 ms: it ends there only when not
// one byte besides the request's own echo has come; anything else heard keeps it to the timeout.
constexpr std::uint32_t kFirstByteDeadlineMs = 80;

// Like CollectCase plus localEcho; finishedAt shows whether the wait ended at the 80 ms deadline
// or ran on to the 100 ms timeout.
struct DeadlineCase {
    const char* name;
    bool localEcho;
    std::vector<Arrival> arrivals;
    Outcome outcome;
    std::string reply;
    std::uint64_t finishedAt;
};

void PrintTo(const DeadlineCase& c, std::ostream* os) { *os << c.name; }

class WithAFirstByteDeadline : public ReplyExchangeTest,
                               public ::testing::WithParamInterface<DeadlineCase> {};

TEST_P(WithAFirstByteDeadline, ASilentWaitEndsThereAndAnyByteHeardKeepsItGoing) {
    const DeadlineCase& c = GetParam();
    for (const Arrival& a : c.arrivals) serial.queueReadAt(kPort, a.atMs, hex(a.bytes));
    exchange.setLocalEcho(c.localEcho);
    // The third argument sets the first-byte deadline; the 100 ms timeout still bounds a wait that
    // has heard something.
    const auto result = exchange.transact(kRead, kTimeoutMs, kFirstByteDeadlineMs);
    EXPECT_STREQ(outcomeName(result.outcome), outcomeName(c.outcome));
    EXPECT_EQ(GetHEXString(result.reply), c.reply);
    EXPECT_EQ(clock.now(), c.finishedAt);
}

// The request as hexadecimal text, so its echo can be queued through hex with more bytes behind it
// in the same chunk.
const std::string kReadText = GetHEXString(kRead);

// Read the finish times: 80 means the deadline ended a silent wait, 100 means a heard byte kept it
// to the timeout. A first byte at exactly 80 counts as heard and one at 81 does not; with local
// echo a whole echo is not heard, while a partial one is.
INSTANTIATE_TEST_SUITE_P(
    Arrivals, WithAFirstByteDeadline,
    ::testing::Values(
        DeadlineCase{"NothingComes", false, {}, Outcome::Timeout, "", kFirstByteDeadlineMs},
        DeadlineCase{"AReplyBegunAtTheDeadlineIsTakenWhole",
                     false,
                     {{80, "00"}, {100, "03 02 00 05 45 87"}},
                     Outcome::Answer,
                     kAnswer,
                     100},
        DeadlineCase{
            "AWholeReplyBeforeTheDeadline", false, {{30, kAnswer}}, Outcome::Answer, kAnswer, 30},
        // Past the deadline even the shortest reply could not be whole in time on the line.
        DeadlineCase{"NothingByTheDeadline",
                     false,
                     {{81, kAnswer}},
                     Outcome::Timeout,
                     "",
                     kFirstByteDeadlineMs},
        DeadlineCase{"GarbageIsHeard", false, {{50, "FF"}}, Outcome::Timeout, "", kTimeoutMs},
        DeadlineCase{"AnotherStationIsHeard",
                     false,
                     {{50, kAnotherStation}},
                     Outcome::Timeout,
                     "",
                     kTimeoutMs},
        DeadlineCase{"TheEchoAloneIsNothingHeard",
                     true,
                     {{3, kReadText}},
                     Outcome::Timeout,
                     "",
                     kFirstByteDeadlineMs},
        DeadlineCase{"AReplyBegunAfterTheEchoIsTakenWhole",
                     true,
                     {{3, kReadText + " 00"}, {95, "03 02 00 05 45 87"}},
                     Outcome::Answer,
                     kAnswer,
                     95},
        // On a line that does not echo, the answer's first bytes look like the echo's.
        DeadlineCase{"PartOfAnEchoIsHeard", true, {{3, "00 03"}}, Outcome::Timeout, "", kTimeoutMs},
        DeadlineCase{"WithoutLocalEchoTheEchoIsHeard",
                     false,
                     {{3, kReadText}},
                     Outcome::Timeout,
                     "",
                     kTimeoutMs}),
    [](const auto& info) { return std::string(info.param.name); });

// setLocalEcho is never called here, so a frame identical to the write arriving at 4 ms is taken
// as the module's confirmation.
TEST_F(ReplyExchangeTest, AWriteIsAnsweredByItsEcho) {
    const Bytes reset = sealedHex("00 06 01 09 55 AA");
    serial.queueReadAt(kPort, 4, reset);
    const auto result = exchange.transact(reset, kTimeoutMs);
    EXPECT_EQ(result.outcome, Outcome::Answer);
    EXPECT_EQ(result.reply, reset);
}

TEST_F(ReplyExchangeTest, StaleInputIsDiscardedBeforeTheRequestLeaves) {
    // A late answer of an earlier exchange, waiting before this one starts.
    serial.queueRead(kPort, sealedHex("00 03 02 00 09"));
    // The stale frame sits in the input before transact starts, and the real answer comes at 5 ms.
    serial.queueReadAt(kPort, 5, hex(kAnswer));
    const auto result = exchange.transact(kRead, kTimeoutMs);
    EXPECT_EQ(GetHEXString(result.reply), kAnswer);
    // Because the fixture cleared the record, index 0 is transact's own first call: input is
    // discarded before the write, so the stale frame cannot pass for the answer.
    const auto calls = serial.calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].routine, "discardInput");
    EXPECT_EQ(calls[1].routine, "sio_write");
    // Only this exchange's two frames are reported; the discarded frame never shows as received.
    EXPECT_EQ(traffic,
              (std::vector<std::string>{"sent " + GetHEXString(kRead), "received " + kAnswer}));
}

TEST_F(ReplyExchangeTest, AFailedOrShortWriteIsAPortFailureAndNotShownAsSent) {
    struct Case {
        const char* name;
        int writeResult;
        int libraryResult;
    };
    // A short write of 3 bytes, fewer than the request holds, is reported as kWriteTimeout; the
    // other two results pass through as they are.
    for (const Case& c : {Case{"failed", sio::kBadPort, sio::kBadPort},
                          Case{"timed out", sio::kWriteTimeout, sio::kWriteTimeout},
                          Case{"short", 3, sio::kWriteTimeout}}) {
        SCOPED_TRACE(c.name);
        // The failure setting is replaced on each pass and the call record cleared at its end, so
        // each case sees only its own calls.
        serial.failures["sio_write"] = c.writeResult;
        serial.queueReadAt(kPort, clock.now() + 5, hex(kAnswer));
        const auto result = exchange.transact(kRead, kTimeoutMs);
        EXPECT_EQ(result.outcome, Outcome::PortFailed);
        EXPECT_EQ(result.libraryResult, c.libraryResult);
        // After a failed write no wait for the reply is started, even though an answer is queued.
        EXPECT_TRUE(serial.callsTo("waitReadable").empty());
        EXPECT_TRUE(traffic.empty());
        serial.clearRecord();
    }
}

TEST_F(ReplyExchangeTest, ADeviceGoneWhileWaitingIsAPortFailureAtOnce) {
    serial.queueReadAt(kPort, 5, hex("00 03"));
    // The read that would fetch the 5 ms chunk fails; finishing at 5 ms shows transact gives up at
    // that failure instead of waiting to 100.
    serial.failures["sio_read"] = sio::kBadPort;
    const auto result = exchange.transact(kRead, kTimeoutMs);
    EXPECT_EQ(result.outcome, Outcome::PortFailed);
    EXPECT_EQ(result.libraryResult, sio::kBadPort);
    EXPECT_EQ(clock.now(), 5u);
}

TEST_F(ReplyExchangeTest, APortThatCannotBeFlushedSendsNothing) {
    // With the port closed, discarding the input fails with kBadPort and transact then writes
    // nothing.
    serial.sio_close(kPort);
    const auto result = exchange.transact(kRead, kTimeoutMs);
    EXPECT_EQ(result.outcome, Outcome::PortFailed);
    EXPECT_EQ(result.libraryResult, sio::kBadPort);
    EXPECT_TRUE(serial.writes().empty());
}

TEST_F(ReplyExchangeTest, CancellingEndsTheWaitAtOnce) {
    // Cancelling from the write hook ends the wait before the clock moves, so the answer queued at
    // 50 ms is never read.
    serial.onWrite = [this](int, const std::vector<std::uint8_t>&) { serial.cancelWaits(); };
    serial.queueReadAt(kPort, 50, hex(kAnswer));
    const auto result = exchange.transact(kRead, kTimeoutMs);
    EXPECT_EQ(result.outcome, Outcome::Cancelled);
    EXPECT_EQ(clock.now(), 0u);
}

TEST_F(ReplyExchangeTest, AFrameThatIsNoRequestIsRefusedUnsent) {
    // Three bytes make no request; it is refused with kBadParameter before anything is written.
    const auto result = exchange.transact(hex("00 03 00"), kTimeoutMs);
    EXPECT_EQ(result.outcome, Outcome::PortFailed);
    EXPECT_EQ(result.libraryResult, sio::kBadParameter);
    EXPECT_TRUE(serial.writes().empty());
}

}  // namespace
}  // namespace zarvel
