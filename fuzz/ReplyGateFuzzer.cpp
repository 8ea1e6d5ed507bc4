// The module layer's reply gate and value readers, under every kind of request the window and
// the command line send (reads of any quantity, single and multiple writes, the communication
// reset): a frame passes only with a good CRC, the request's station and function and a length
// its function code and byte count announce; values come only from data bytes before the CRC;
// the reset is confirmed only by its full echo; and a well-formed answer built for the request
// passes with every register readable.
#include <vector>

#include "fuzz/FuzzInput.h"
#include "module/RegisterMap.h"
#include "module/Replies.h"
#include "module/ReplyDecoding.h"
#include "module/Requests.h"

using namespace zarvel;
using namespace zarvel::module;

namespace {

Bytes requestFor(fuzz::FuzzInput& input) {
    const std::uint8_t kind = input.byte();
    const std::uint8_t station = (kind & 0x80) ? input.byte() : kStationAddress;
    const std::uint16_t reg = input.word();
    switch (kind % 4) {
        case 0:
            return readRequest(station, reg, 1 + input.byte() % 125);
        case 1:
            return writeRequest(station, reg, input.word());
        case 2: {
            std::vector<std::uint16_t> values(1 + input.byte() % 8);
            for (auto& v : values) v = input.word();
            return writeManyRequest(station, reg, values);
        }
        default:
            return writeRequest(station, kRegResetComm, kResetGuard);
    }
}

void checkVerdict(const Bytes& frame, const Expectation& expected) {
    const bool crcGood = CheckCRC(frame, static_cast<int>(frame.size()));
    const Verdict verdict = judgeReply(frame, expected);
    FUZZ_CHECK((verdict == Verdict::Invalid) == (!crcGood || frame.size() < 5));
    if (verdict == Verdict::Answer) {
        FUZZ_CHECK(frame[0] == expected.station && frame[1] == expected.function);
        FUZZ_CHECK(announcedReplyLength(frame) == frame.size());
        if (expected.function == kFunctionRead) {
            FUZZ_CHECK(frame[2] == frame.size() - 5 && frame[2] <= 2 * expected.quantity);
        } else {
            FUZZ_CHECK((frame[2] << 8 | frame[3]) == expected.firstRegister);
        }
        if (expected.function == kFunctionWriteMany) {
            FUZZ_CHECK((frame[4] << 8 | frame[5]) == expected.quantity);
        }
    }
    if (verdict == Verdict::Exception) {
        FUZZ_CHECK(frame[0] == expected.station && frame.size() == 5);
        FUZZ_CHECK(frame[1] == (expected.function | kExceptionFlag));
    }
}

// Every reader takes its value from data bytes that lie before the CRC and within the byte
// count, and the readers agree with each other.
void checkReaders(const Bytes& frame) {
    for (std::size_t k = 0; k < 130; ++k) {
        const auto raw = answerRegister(frame, k);
        const auto tenths = signedTenthsAt(frame, k);
        FUZZ_CHECK(raw.has_value() == tenths.has_value());
        if (!raw) continue;
        const std::size_t high = 3 + 2 * k;
        FUZZ_CHECK(high + 1 < frame.size() - 2);
        FUZZ_CHECK(2 * k + 2 <= frame[2]);
        FUZZ_CHECK(*raw == (frame[high] << 8 | frame[high + 1]));
        FUZZ_CHECK(*tenths == signedValue(*raw));
    }
    const auto first = answerRegister(frame, 0);
    FUZZ_CHECK(listIndexAt(frame) ==
               (first ? std::optional<std::uint8_t>(*first & 0xFF) : std::nullopt));
    FUZZ_CHECK(unsignedTextAt(frame) ==
               (first ? std::optional(std::to_string(*first)) : std::nullopt));
    // The window asks confirmsReset only of a frame the gate let through under the reset.
    const Bytes reset = writeRequest(kStationAddress, kRegResetComm, kResetGuard);
    if (judgeReply(frame, *expectationOf(reset)) == Verdict::Answer && confirmsReset(frame)) {
        FUZZ_CHECK(frame == reset);
    }
}

// The answer a module would give to the request, its data from the input: it must pass.
void checkWellFormedAnswer(const Bytes& request, const Expectation& expected,
                           fuzz::FuzzInput& input) {
    Bytes answer;
    if (expected.function == kFunctionRead) {
        answer = {expected.station, kFunctionRead,
                  static_cast<std::uint8_t>(2 * expected.quantity)};
        const Bytes data = input.bytes(2 * expected.quantity);
        answer.insert(answer.end(), data.begin(), data.end());
        answer.resize(3 + 2 * expected.quantity, 0);
    } else {
        answer.assign(request.begin(), request.begin() + 6);  // station, function, register, value
    }
    answer = GetSealedFrame(GetHEXString(answer));
    FUZZ_CHECK(judgeReply(answer, expected) == Verdict::Answer);
    if (expected.function == kFunctionRead) {
        for (std::size_t k = 0; k < expected.quantity; ++k) {
            FUZZ_CHECK(answerRegister(answer, k) == (answer[3 + 2 * k] << 8 | answer[4 + 2 * k]));
        }
        FUZZ_CHECK(!answerRegister(answer, expected.quantity));
    } else {
        FUZZ_CHECK(echoedValue(answer) == (request[4] << 8 | request[5]));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const Bytes request = requestFor(input);
    const auto expected = expectationOf(request);
    FUZZ_CHECK(expected.has_value());

    // A frame from the input, sealed when asked so that frames get past the CRC.
    const std::uint8_t shape = input.byte();
    Bytes frame = input.bytes(shape & 0x7F);
    if ((shape & 0x80) && !frame.empty()) frame = GetSealedFrame(GetHEXString(frame));
    checkVerdict(frame, *expected);
    checkReaders(frame);
    checkWellFormedAnswer(request, *expected, input);
    return 0;
}
