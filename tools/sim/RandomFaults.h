#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "codec/FrameCodec.h"

namespace zarvel::sim {

// What can go wrong with one reply on a noisy line or with a struggling module.
enum class ReplyFault {
    None,
    Garbage,     // stray bytes before and after the reply
    Split,       // the reply leaves in two parts with a pause between them
    Dropped,     // no reply leaves at all
    CorruptCrc,  // a CRC byte is damaged
    Exception,   // the module refuses the request as busy and carries nothing out
};

// The exception code of a refusal by the Exception fault: "server busy, try again".
inline constexpr std::uint8_t kServerBusy = 0x06;
// The pause between the two parts of a split reply: far longer than the line's frame gap, far
// shorter than any reply timeout.
inline constexpr std::uint32_t kRandomSplitGapMs = 20;

// Picks, reply by reply, whether a fault hits it and which one: `percent` of the replies on
// average, the five kinds equally often. The same seed gives the same sequence on every machine
// (the engine and the way its numbers are used are fixed), so a run with faults can be repeated.
class RandomFaults {
public:
    RandomFaults(std::uint32_t percent, std::uint32_t seed);

    ReplyFault pick();
    // One to four stray bytes.
    Bytes garbage();

private:
    std::uint32_t below(std::uint32_t bound) {
        return static_cast<std::uint32_t>(engine_() % bound);
    }

    std::uint32_t percent_;
    std::mt19937 engine_;
};

// "garbage", "split", "dropped", "corrupt CRC", "exception"; "" for None.
std::string faultName(ReplyFault fault);

}  // namespace zarvel::sim
