/*
 * Works out from a reply's first bytes how long the whole reply must be, what a sent request
 * expects back, and whether a received frame answers that request, then reads values only out of
 * frames judged that way. A request goes through expectationOf into an Expectation, and judgeReply
 * compares each received frame with it. answerRegister and echoedValue then take values from
 * frames that passed. No state is kept between calls: every function works on the bytes it is
 * given.
 */
#include "module/Replies.h"

#include <algorithm>

#include "module/RegisterMap.h"

namespace zarvel::module {

namespace {

constexpr std::size_t kReadHeadLength = 3;  // station, function, byte count
// Station, function, register, value (06) or quantity (16), CRC.
constexpr std::size_t kWriteEchoLength = 8;
// A read or a single write request is station, function, two words and the two CRC bytes.
constexpr std::size_t kShortestRequest = 8;

// The word is high byte first; the caller makes sure that both `at` and `at + 1` lie inside the
// frame.
std::uint16_t wordAt(const Bytes& frame, std::size_t at) {
    return static_cast<std::uint16_t>(frame[at] << 8 | frame[at + 1]);
}

bool crcHolds(const Bytes& frame) { return CheckCRC(frame, static_cast<int>(frame.size())); }

// The data bytes of a read answer that lie before its CRC and within its byte count.
std::size_t readDataLength(const Bytes& frame) {
    // A frame too short to hold a head and a CRC holds no data.
    if (frame.size() < kReadHeadLength + kCrcBytes) return 0;
    const std::size_t present = frame.size() - kReadHeadLength - kCrcBytes;
    // The shorter of what arrived and what the byte count claims, e.g. 9 bytes with byte count 6
    // give min(4, 6) = 4 data bytes, so only registers 0 and 1.
    return std::min<std::size_t>(present, frame[2]);
}

}  // namespace

std::optional<std::size_t> announcedReplyLength(const Bytes& start) {
    if (start.size() < 2) return std::nullopt;
    const std::uint8_t function = start[1];
    // The exception flag is tested before the switch, so an exception to any function (0x83, 0x86,
    // 0x90) is announced as 5 bytes.
    if (function & kExceptionFlag) return kExceptionReplyBytes;
    switch (function) {
        case kFunctionRead:
            if (start.size() < kReadHeadLength) return std::nullopt;
            // Byte count 10 (the five probe registers) gives 3 + 10 + 2 = 15.
            return kReadHeadLength + start[2] + kCrcBytes;
        case kFunctionWriteOne:
        case kFunctionWriteMany:
            return kWriteEchoLength;
        default:
            return std::nullopt;
    }
}

std::optional<Expectation> expectationOf(const Bytes& request) {
    if (request.size() < kShortestRequest) return std::nullopt;
    const std::uint8_t function = request[1];
    if (function != kFunctionRead && function != kFunctionWriteOne &&
        function != kFunctionWriteMany) {
        return std::nullopt;
    }
    Expectation expected{request[0], function, wordAt(request, 2), 0};
    // Bytes 4 and 5 hold the quantity of a read or a multiple write; a single write has none.
    expected.quantity = function == kFunctionWriteOne ? 1 : wordAt(request, 4);
    return expected;
}

Verdict judgeReply(const Bytes& frame, const Expectation& expected) {
    // Size and CRC come first, so the later reads of bytes 0 to 5 and the subtraction for the
    // read's data length never run on a frame shorter than 5 bytes.
    if (frame.size() < kExceptionReplyBytes || !crcHolds(frame)) return Verdict::Invalid;
    if (frame[0] != expected.station) return Verdict::Unrelated;
    const std::uint8_t function = frame[1];
    if (function == (expected.function | kExceptionFlag)) {
        // An exception reply of any other length is not taken as this request's exception.
        return frame.size() == kExceptionReplyBytes ? Verdict::Exception : Verdict::Unrelated;
    }
    if (function != expected.function) return Verdict::Unrelated;
    if (function == kFunctionRead) {
        const std::size_t byteCount = frame[2];
        const bool fitsItsData = byteCount == frame.size() - kReadHeadLength - kCrcBytes;
        // Asked for 5 registers: a 15-byte frame with byte count 10 is an Answer, while a 17-byte
        // frame with byte count 12 fits its data but asks too much and is Unrelated.
        const bool withinTheAsked = byteCount <= 2u * expected.quantity;
        return fitsItsData && withinTheAsked ? Verdict::Answer : Verdict::Unrelated;
    }
    // A single-write echo's value is not compared here; only its length and register are.
    if (frame.size() != kWriteEchoLength || wordAt(frame, 2) != expected.firstRegister) {
        return Verdict::Unrelated;
    }
    if (function == kFunctionWriteMany && wordAt(frame, 4) != expected.quantity) {
        return Verdict::Unrelated;
    }
    return Verdict::Answer;
}

// A frame with no third byte gives 0.
std::uint8_t exceptionCode(const Bytes& frame) { return frame.size() > 2 ? frame[2] : 0; }

std::optional<std::uint16_t> answerRegister(const Bytes& frame, std::size_t k) {
    // k counts whole registers within the data actually present: 4 data bytes allow k = 0 and 1.
    if (k >= readDataLength(frame) / 2) return std::nullopt;
    return wordAt(frame, kReadHeadLength + 2 * k);
}

std::optional<std::uint16_t> echoedValue(const Bytes& frame) {
    if (frame.size() != kWriteEchoLength) return std::nullopt;
    // Bytes 4 and 5 are the value for a 06 echo and the quantity for a 16 echo.
    return wordAt(frame, 4);
}

}  // namespace zarvel::module
