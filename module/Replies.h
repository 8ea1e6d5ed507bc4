#pragma once

#include <cstdint>
#include <optional>

#include "codec/FrameCodec.h"
#include "module/RegisterMap.h"

// The one gate a received frame passes before any value is taken from it, and the readers of
// values from frames that passed. Shared by the window and the command line.
namespace zarvel::module {

// The whole length of a reply that starts with these bytes, as its function code and byte count
// announce it: 5 + byte count for a read answer, 8 for a write echo (06, 16), 5 for an exception
// reply. Empty while too few bytes have come to tell, and for a function code the module never
// answers with.
std::optional<std::size_t> announcedReplyLength(const Bytes& start);

// The whole length of the answer to a read of `quantity` registers: station, function, byte
// count, two bytes a register, CRC.
constexpr std::size_t readAnswerLength(std::uint16_t quantity) {
    return 3 + 2u * quantity + kCrcBytes;
}

// The shortest reply the module sends, an exception reply: station, function with
// kExceptionFlag, exception code, CRC.
inline constexpr std::size_t kExceptionReplyBytes = 3 + kCrcBytes;

// The answer to the search probe (kProbeQuantity registers): 15 bytes.
inline constexpr std::size_t kProbeReplyBytes = readAnswerLength(kProbeQuantity);

// What a request expects back.
struct Expectation {
    std::uint8_t station = 0;
    std::uint8_t function = 0;        // 0x03, 0x06 or 0x10
    std::uint16_t firstRegister = 0;  // the register read or written first
    std::uint16_t quantity = 0;       // registers asked for (reads) or written
};

// The expectation of a sealed request frame (its station, function, first register and
// quantity); empty for a frame too short to be a request or with a function the module does not
// serve. The CRC is not checked: the request is this program's own.
std::optional<Expectation> expectationOf(const Bytes& request);

// An answer is what the request asked for: a read's byte count matches its data and announces
// no more registers than were asked (fewer are let through: the window decodes the registers an
// answer holds and leaves the others); a write echo (06) repeats the register written,
// a multiple-write echo (16) the first register and the quantity.
enum class Verdict {
    Answer,     // CRC good, the request's station and function, and it fits the request (above)
    Exception,  // CRC good, the request's station, its function with the top bit set
    Unrelated,  // CRC good, but another station or function, or it does not fit the request
    Invalid,    // too short or a CRC that does not match
};

Verdict judgeReply(const Bytes& frame, const Expectation& expected);

// The exception code of a frame judged Exception.
std::uint8_t exceptionCode(const Bytes& frame);

// Register k (0-based) of a read answer, high byte first, from the data bytes before the CRC;
// empty when the frame's data do not hold it.
std::optional<std::uint16_t> answerRegister(const Bytes& frame, std::size_t k);

// The value field (bytes 4 and 5) of a full eight-byte write echo; empty for anything else.
std::optional<std::uint16_t> echoedValue(const Bytes& frame);

}  // namespace zarvel::module
