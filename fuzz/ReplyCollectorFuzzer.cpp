// The command line's reply collector fed arbitrary bytes at arbitrary simulated times: whatever
// it returns as a reply is a complete frame that passes the reply gate for the request, taken
// from the bytes that came; it returns as soon as such a reply is complete, and never waits
// past its timeout. Given a first-byte deadline (as a probe is), it gives up there exactly when
// not one byte has come by then, and otherwise behaves as without one.
#include <algorithm>
#include <optional>

#include "fuzz/FuzzInput.h"
#include "module/Replies.h"
#include "platform/SerialLibrary.h"
#include "serial/LineTime.h"
#include "serial/ReplyExchange.h"
#include "tests/support/FakeSerialLibrary.h"
#include "tests/support/SimulatedClock.h"

using namespace zarvel;
using Outcome = ReplyExchange::Outcome;
using module::Verdict;

namespace {

constexpr int kPort = 1;

// The requests of the module's three functions, at station 0 or another.
Bytes requestFor(std::uint8_t choice, std::uint8_t quantity) {
    const bool otherStation = choice & 0x04;
    const std::uint8_t station = otherStation ? 0x07 : 0x00;
    switch (choice % 3) {
        case 0:
            return GetSealedFrame(GetHEXString({station, 0x03, 0x00, 0x1F, 0x00, quantity}));
        case 1:
            return GetSealedFrame(GetHEXString({station, 0x06, 0x01, 0x09, 0x55, 0xAA}));
        default:
            return GetSealedFrame(
                GetHEXString({station, 0x10, 0x01, 0xF4, 0x00, 0x01, 0x02, 0x00, 0x05}));
    }
}

bool isReply(const Bytes& frame, const module::Expectation& expected) {
    const Verdict v = module::judgeReply(frame, expected);
    return (v == Verdict::Answer || v == Verdict::Exception) &&
           module::announcedReplyLength(frame) == frame.size();
}

// Whether `stream` holds a reply anywhere, tried at every start and every length a reply can
// have, without the collector's own search.
bool holdsReply(const Bytes& stream, const module::Expectation& expected) {
    for (std::size_t at = 0; at < stream.size(); ++at) {
        const std::size_t left = stream.size() - at;
        std::vector<std::size_t> lengths = {5, 8};
        if (left >= 3) lengths.push_back(5 + stream[at + 2]);
        for (const std::size_t length : lengths) {
            if (length > left) continue;
            const Bytes frame(stream.begin() + static_cast<std::ptrdiff_t>(at),
                              stream.begin() + static_cast<std::ptrdiff_t>(at + length));
            if (isReply(frame, expected)) return true;
        }
    }
    return false;
}

// A probe's first-byte deadline at one of four rates, when the choice asks for one.
std::optional<std::uint32_t> firstByteDeadlineFor(std::uint8_t choice, std::uint32_t timeoutMs) {
    if (!(choice & 0x40)) return std::nullopt;
    static constexpr std::int32_t kRates[] = {300, 1200, 9600, 115200};
    return firstByteDeadlineMs(timeoutMs, kRates[(choice >> 3) & 3], Framing{});
}

bool contains(const Bytes& stream, const Bytes& part) {
    return std::search(stream.begin(), stream.end(), part.begin(), part.end()) != stream.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::uint8_t choice = input.byte();
    const Bytes request = requestFor(choice, input.byte());
    const auto expected = module::expectationOf(request);
    FUZZ_CHECK(expected.has_value());
    const std::uint32_t timeoutMs = input.word() % 2000;
    const auto firstByteDeadline = firstByteDeadlineFor(choice, timeoutMs);

    testing::SimulatedClock clock(input.word32());
    testing::FakeSerialLibrary serial;
    serial.useClock(clock);
    serial.openablePorts.insert(kPort);
    serial.sio_open(kPort);

    // Stale bytes waiting before the request, then chunks at rising times.
    serial.queueRead(kPort, input.bytes(input.byte() % 16));
    struct Arrival {
        std::uint64_t at;
        Bytes bytes;
    };
    std::vector<Arrival> arrivals;
    std::uint64_t at = 0;
    while (!input.empty()) {
        at += 1 + input.byte();
        arrivals.push_back({at, input.bytes(1 + input.byte() % 32)});
        serial.queueReadAt(kPort, at, arrivals.back().bytes);
    }

    // The earliest time a reply is complete in what arrived, if it is within the timeout.
    std::optional<std::uint64_t> replyDue;
    Bytes stream;
    for (const Arrival& a : arrivals) {
        if (a.at > timeoutMs) break;
        stream.insert(stream.end(), a.bytes.begin(), a.bytes.end());
        if (holdsReply(stream, *expected)) {
            replyDue = a.at;
            break;
        }
    }

    // Whether the collector gives up at its first-byte deadline: no byte has come by then.
    const bool givesUp =
        firstByteDeadline && std::none_of(arrivals.begin(), arrivals.end(), [&](const Arrival& a) {
            return a.at <= *firstByteDeadline && !a.bytes.empty();
        });
    if (givesUp) replyDue.reset();
    const std::uint64_t waitEnd = givesUp ? *firstByteDeadline : timeoutMs;

    ReplyExchange exchange(serial, kPort, clock);
    const auto result = exchange.transact(request, timeoutMs, firstByteDeadline);
    const std::uint64_t finished = clock.now();
    FUZZ_CHECK(finished <= timeoutMs);
    switch (result.outcome) {
        case Outcome::Answer:
        case Outcome::Exception:
            FUZZ_CHECK(isReply(result.reply, *expected));
            FUZZ_CHECK((module::judgeReply(result.reply, *expected) == Verdict::Answer) ==
                       (result.outcome == Outcome::Answer));
            FUZZ_CHECK(CheckCRC(result.reply, static_cast<int>(result.reply.size())));
            FUZZ_CHECK(contains(stream, result.reply));
            FUZZ_CHECK(replyDue && finished == *replyDue);
            break;
        case Outcome::Timeout:
            FUZZ_CHECK(!replyDue);
            FUZZ_CHECK(finished == waitEnd);
            break;
        case Outcome::PortFailed:
        case Outcome::Cancelled:
            FUZZ_CHECK(false);  // nothing here fails or cancels
    }
    return 0;
}
