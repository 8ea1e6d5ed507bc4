// The reply exchange over the termios serial library against zarvel-sim on a pseudo-terminal,
// the device opened by its path as the command line opens `-p /dev/...`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/Replies.h"
#include "platform/TermiosSerialLibrary.h"
#include "platform/TickSource.h"
#include "serial/LineTime.h"
#include "serial/ReplyExchange.h"
#include "tests/tools/SimProcess.h"

namespace zarvel {
namespace {

using Outcome = ReplyExchange::Outcome;
constexpr int kPort = 1;
// The library's code for 9600 baud, the same code LookupBaudCode returns for 9600.
constexpr int kBaud9600 = 12;
constexpr int k8N1 = sio::kParityNone | sio::kDataBits8 | sio::kStopBits1;

const Bytes kBaudRead = GetSealedFrame("00 03 00 1F 00 01");
// At 9600 8N1 this comes to 324 ms: 273.96 ms of line time plus the 50 ms turnaround, rounded up.
const std::uint32_t kTimeoutMs = defaultReplyTimeoutMs(9600, {});

// A simulator started with the given options, and an exchange on its device.
class ReplyExchangeEndToEnd {
public:
    explicit ReplyExchangeEndToEnd(std::vector<std::string> simOptions)
        : sim_(std::move(simOptions)) {}

    ::testing::AssertionResult open() {
        // Returning an AssertionResult lets ASSERT_TRUE(link.open()) report which step failed.
        if (!sim_.started()) return ::testing::AssertionFailure() << "the simulator did not start";
        // The simulator's first line is taken as the device path; an empty line means it announced
        // none.
        const std::string device = sim_.firstLine();
        if (device.empty()) return ::testing::AssertionFailure() << "no device announced";
        // Opening by path and then setting 9600 baud 8N1 must both return kOk before any transact
        // runs.
        if (serial_.openDevice(kPort, device) != sio::kOk ||
            serial_.sio_ioctl(kPort, kBaud9600, k8N1) != sio::kOk) {
            return ::testing::AssertionFailure() << "cannot open " << device;
        }
        return ::testing::AssertionSuccess();
    }

    ReplyExchange::Result transact(const Bytes& request) {
        return exchange_.transact(request, kTimeoutMs);
    }

private:
    sim::testing::SimProcess sim_;
    // Members are built in declaration order, so serial_ and ticks_ exist before exchange_ takes
    // them, and destroyed in reverse, so exchange_ goes first and sim_ last.
    TermiosSerialLibrary serial_{{.lowLatency = true}};
    SteadyTickSource ticks_;
    ReplyExchange exchange_{serial_, kPort, ticks_};
};

TEST(ReplyExchangeEndToEnd, ReadsAndWritesTheModuleWithRealisticDelays) {
    ReplyExchangeEndToEnd link({"--realistic-delay"});
    ASSERT_TRUE(link.open());
    auto result = link.transact(kBaudRead);
    ASSERT_EQ(result.outcome, Outcome::Answer);
    EXPECT_EQ(GetHEXString(result.reply), "00 03 02 00 05 45 87");

    // A write is answered by its own request frame; the read that follows must then return 0x1234
    // as its first register, the value this write carried.
    const Bytes writeFrameId = GetSealedFrame("00 06 00 01 12 34");
    result = link.transact(writeFrameId);
    ASSERT_EQ(result.outcome, Outcome::Answer);
    EXPECT_EQ(result.reply, writeFrameId);
    result = link.transact(GetSealedFrame("00 03 00 01 00 01"));
    ASSERT_EQ(result.outcome, Outcome::Answer);
    EXPECT_EQ(module::answerRegister(result.reply, 0), 0x1234);
}

TEST(ReplyExchangeEndToEnd, CollectsAReplySplitInTwo) {
    ReplyExchangeEndToEnd link({"--split-reply", "30"});
    ASSERT_TRUE(link.open());
    const auto result = link.transact(kBaudRead);
    ASSERT_EQ(result.outcome, Outcome::Answer);
    EXPECT_EQ(GetHEXString(result.reply), "00 03 02 00 05 45 87");
}

TEST(ReplyExchangeEndToEnd, ReportsExceptionsAndSilence) {
    ReplyExchangeEndToEnd link({"--exception", "2"});
    ASSERT_TRUE(link.open());
    // An Exception outcome still hands back the reply, so its exception code can be read from it.
    const auto result = link.transact(kBaudRead);
    ASSERT_EQ(result.outcome, Outcome::Exception);
    EXPECT_EQ(module::exceptionCode(result.reply), 2);
    // Another station: the module stays silent.
    EXPECT_EQ(link.transact(GetSealedFrame("05 03 00 1F 00 01")).outcome, Outcome::Timeout);
}

}  // namespace
}  // namespace zarvel
