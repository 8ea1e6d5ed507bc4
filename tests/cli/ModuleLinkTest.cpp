// One module on the in-memory serial library and simulated time: what each kind of reply, or its
// absence, becomes, and what set and apply send.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "cli/FindSweep.h"
#include "cli/ModuleActions.h"
#include "cli/ModuleLink.h"
#include "codec/FrameCodec.h"
#include "tests/support/FakeSerialLibrary.h"
#include "tests/support/SimulatedClock.h"

namespace zarvel::cli {
namespace {

using zarvel::testing::FakeSerialLibrary;
using zarvel::testing::SimulatedClock;

constexpr int kTimeoutMs = 100;

// The value a read gave; empty when it failed.
std::optional<std::uint16_t> valueOf(const OrFailure<std::uint16_t>& read) {
    if (failureIn(read)) return std::nullopt;
    return std::get<std::uint16_t>(read);
}

class ModuleLinkTest : public ::testing::Test {
protected:
    ModuleLinkTest() {
        serial.useClock(clock);
        serial.openablePorts = {3};
        // Each request is answered with the next queued reply text; none left: silence.
        serial.onWrite = [this](int port, const std::vector<std::uint8_t>&) {
            if (replies.empty()) return;
            serial.queueReadAt(port, clock.now() + 5, GetSealedFrame(replies.front()));
            replies.pop_front();
        };
    }

    ModuleLink link(PortTarget port = {3, "/dev/ttyS2", "COM3"}) {
        return ModuleLink(serial, clock, port, {0, kTimeoutMs, 1}, nullptr);
    }
    std::vector<std::string> sent() const {
        std::vector<std::string> frames;
        for (const auto& w : serial.writes()) frames.push_back(GetHEXString(w.bytes));
        return frames;
    }

    SimulatedClock clock;
    FakeSerialLibrary serial;
    std::deque<std::string> replies;
};

TEST_F(ModuleLinkTest, ReadsAValueAndRetriesASilentRequestOnSimulatedTime) {
    ModuleLink module = link();
    ASSERT_EQ(module.open(9600, Framing{}), std::nullopt);
    replies = {"00 03 02 00 05"};
    EXPECT_EQ(valueOf(module.read(0x1F, "serial-baud")), 5);

    const auto silent = module.read(0x1F, "serial-baud");
    ASSERT_TRUE(failureIn(silent));
    EXPECT_EQ(failureIn(silent)->status, ExitStatus::NoReply);
    EXPECT_EQ(failureIn(silent)->message,
              "COM3: reading serial-baud: no reply within 100 ms (2 tries)");
    EXPECT_EQ(sent().size(), 3u);
    // Each silent try is followed by a whole timeout of quiet line before anything else leaves.
    EXPECT_EQ(clock.now(), 5u + 4 * kTimeoutMs);
}

TEST_F(ModuleLinkTest, ALateAnswerIsNotTakenForTheAnswerToTheNextRequest) {
    ModuleLink single(serial, clock, {3, "/dev/ttyS2", "COM3"}, {0, kTimeoutMs, 0}, nullptr);
    ASSERT_EQ(single.open(9600, Framing{}), std::nullopt);

    // The random ID's answer (0x3A7C) comes 2 ms after its timeout; the serial baud read that
    // follows is answered 5 ms after it leaves.
    serial.onWrite = [this](int port, const std::vector<std::uint8_t>& frame) {
        if (frame[3] == 0x21) {
            serial.queueReadAt(port, clock.now() + kTimeoutMs + 2,
                               GetSealedFrame("00 03 02 3A 7C"));
        } else {
            serial.queueReadAt(port, clock.now() + 5, GetSealedFrame("00 03 02 00 05"));
        }
    };
    EXPECT_TRUE(failureIn(single.read(0x21, "random-id")));
    EXPECT_EQ(valueOf(single.read(0x1F, "serial-baud")), 5);
}

// At 300 baud 8N1 a station's probe waits 550 ms, and a reply not begun by 417 ms could not be
// whole in time on the line. A reply an adapter passes on in one piece at 500 ms is late for the
// probe, but a get that takes it today still takes it.
TEST_F(ModuleLinkTest, AProbeGivesUpAtTheFirstByteDeadlineAndAGetWaitsItsWholeTimeout) {
    ModuleLink single(serial, clock, {3, "/dev/ttyS2", "COM3"}, {0, 550, 0}, nullptr);
    const SerialLine line{300, Framing{}};
    serial.onWrite = [this](int port, const std::vector<std::uint8_t>&) {
        serial.queueReadAt(port, clock.now() + 500, GetSealedFrame("00 03 02 3A 7C"));
    };

    const ProbeOutcome probe = probeAt(single, randomIdProbe(single), line, 550);
    EXPECT_FALSE(probe.answered);
    EXPECT_EQ(probe.failure, std::nullopt);
    EXPECT_EQ(clock.now(), 417u);

    single.pauseQuietly(200);  // the late reply passes
    const std::uint64_t getStart = clock.now();
    EXPECT_EQ(valueOf(single.read(0x21, "random-id")), 0x3A7C);
    EXPECT_EQ(clock.now(), getStart + 500);
}

TEST_F(ModuleLinkTest, EachOutcomeBecomesItsExitStatus) {
    struct Case {
        const char* name;
        std::string reply;  // "" for silence
        bool cancel;
        ExitStatus status;
        const char* mentioned;
    };
    const Case cases[] = {
        {"exception", "00 86 02", false, ExitStatus::ExceptionReply,
         "exception 02 (illegal data address)"},
        {"echo of another value", "00 06 00 23 00 01", false, ExitStatus::Failed, "echo"},
        {"interrupted", "", true, ExitStatus::Interrupted, "interrupted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleLink module = link();
        ASSERT_EQ(module.open(9600, Framing{}), std::nullopt);
        if (!c.reply.empty()) replies = {c.reply};
        if (c.cancel) serial.cancelWaits();
        const auto failure = module.write(0x23, 2, "serial-parity");
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->status, c.status);
        EXPECT_NE(failure->message.find(c.mentioned), std::string::npos) << failure->message;
        module.close();
    }
}

// The gate compares what the request asked: neither the probe's ten data bytes after a
// one-register read nor an echo of another register is taken; the request goes unanswered.
TEST_F(ModuleLinkTest, AReplyAnnouncingMoreThanAskedOrEchoingAnotherRegisterIsNotAccepted) {
    ModuleLink module = link();
    ASSERT_EQ(module.open(9600, Framing{}), std::nullopt);

    replies = {"00 03 0A 00 05 00 00 00 00 00 00 00 00", "00 03 0A 00 05 00 00 00 00 00 00 00 00"};
    const auto read = module.read(0x1F, "serial-baud");
    ASSERT_TRUE(failureIn(read));
    EXPECT_EQ(failureIn(read)->status, ExitStatus::NoReply) << failureIn(read)->message;

    replies = {"00 06 00 22 00 02", "00 06 00 22 00 02"};
    const auto write = module.write(0x23, 2, "serial-parity");
    ASSERT_TRUE(write);
    EXPECT_EQ(write->status, ExitStatus::NoReply) << write->message;

    // The same exchanges, answered as asked, pass.
    replies = {"00 03 02 00 05"};
    EXPECT_EQ(valueOf(module.read(0x1F, "serial-baud")), 5);
    replies = {"00 06 00 23 00 02"};
    EXPECT_EQ(module.write(0x23, 2, "serial-parity"), std::nullopt);
}

TEST_F(ModuleLinkTest, APortThatWillNotOpenSaysWhy) {
    struct Case {
        int result;
        const char* mentioned;
    };
    for (const Case& c : {Case{sio::kPortBusy, "busy"}, Case{sio::kNoPermission, "dialout"},
                          Case{sio::kBadPort, "absent"},
                          Case{sio::kSystemError, "refused by the operating system"}}) {
        serial.failures["sio_open"] = c.result;
        const auto failure = link().open(9600, Framing{});
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->status, ExitStatus::PortUnavailable);
        EXPECT_NE(failure->message.find(c.mentioned), std::string::npos) << failure->message;
    }
    serial.failures.clear();
    // A device path opens by path, not by COM number.
    serial.openableDevices = {"/dev/serial/by-id/adapter"};
    const PortTarget byPath{0, "/dev/ttyUSB0", "/dev/serial/by-id/adapter"};
    EXPECT_EQ(link(byPath).open(115200, Framing{}), std::nullopt);
}

// A line already set is not set again (each setting is a round trip through an RFC 2217 server),
// another line is, and so is any line once the port was closed.
TEST_F(ModuleLinkTest, SetsALineOnlyWhenItChanges) {
    ModuleLink module = link();
    const auto lineSettings = [this] {
        return std::count_if(serial.calls().begin(), serial.calls().end(),
                             [](const auto& call) { return call.routine == "sio_ioctl"; });
    };
    Framing even;
    even.parity = Framing::Parity::Even;
    for (const Framing& framing : {Framing{}, Framing{}, even, even, Framing{}}) {
        ASSERT_EQ(module.open(9600, framing), std::nullopt);
    }
    EXPECT_EQ(lineSettings(), 3);
    module.close();
    ASSERT_EQ(module.open(9600, Framing{}), std::nullopt);
    EXPECT_EQ(lineSettings(), 4);
}

TEST_F(ModuleLinkTest, SetVerifiesByReadingBackAndApplyWritesOnlyWhatDiffers) {
    ModuleLink module = link();
    ASSERT_EQ(module.open(9600, Framing{}), std::nullopt);
    const module::Setting* parity = module::findSetting("serial-parity");
    const module::Setting* frameId = module::findSetting("frame-id");

    // The write is echoed, but the register keeps its old value.
    replies = {"00 06 00 23 00 02", "00 03 02 00 00"};
    ModuleReport set = reportFor(module.port(), 9600, Framing{}, 0);
    setSettings(module, {{parity, 2}}, true, set);
    ASSERT_TRUE(set.failure);
    EXPECT_EQ(set.failure->status, ExitStatus::VerifyMismatch);
    EXPECT_EQ(set.failure->message,
              "COM3: serial-parity was written as even but reads back as none");

    // frame-id already holds 7; only the parity is written, then read back.
    serial.clearRecord();
    replies = {"00 03 02 00 07", "00 03 02 00 00", "00 06 00 23 00 01", "00 03 02 00 01"};
    ModuleReport applied = reportFor(module.port(), 9600, Framing{}, 0);
    applyProfile(module, Profile{{{frameId, 7}, {parity, 1}}, {}}, true, applied);
    EXPECT_EQ(applied.failure, std::nullopt);
    ASSERT_TRUE(applied.changes);
    ASSERT_EQ(applied.changes->size(), 1u);
    EXPECT_EQ(applied.changes->front().setting, parity);
    EXPECT_EQ(sent(),
              (std::vector<std::string>{"00 03 00 01 00 01 D4 1B", "00 03 00 23 00 01 74 11",
                                        "00 06 00 23 00 01 B8 11", "00 03 00 23 00 01 74 11"}));
}

}  // namespace
}  // namespace zarvel::cli
