/*
 * Draws reply faults from a Mersenne Twister seeded once. Each pick() takes one draw to decide
 * whether a fault hits and, when one does, a second draw to choose its kind. garbage() takes one
 * draw for the length and one per byte.
 */
#include "tools/sim/RandomFaults.h"

namespace zarvel::sim {

namespace {

constexpr ReplyFault kKinds[] = {ReplyFault::Garbage, ReplyFault::Split, ReplyFault::Dropped,
                                 ReplyFault::CorruptCrc, ReplyFault::Exception};
constexpr std::uint32_t kMostGarbageBytes = 4;

}  // namespace

RandomFaults::RandomFaults(std::uint32_t percent, std::uint32_t seed)
    : percent_(percent), engine_(seed) {}

ReplyFault RandomFaults::pick() {
    // Nothing is drawn without faults, so a run without them stays the same as before.
    if (percent_ == 0) return ReplyFault::None;
    // Draws 0-99, so with percent 30 the draws 0-29 bring a fault, and with percent 100 every
    // reply gets one.
    if (below(100) >= percent_) return ReplyFault::None;
    return kKinds[below(std::size(kKinds))];
}

Bytes RandomFaults::garbage() {
    Bytes bytes(1 + below(kMostGarbageBytes));
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(below(256));
    return bytes;
}

std::string faultName(ReplyFault fault) {
    switch (fault) {
        case ReplyFault::None:
            return "";
        case ReplyFault::Garbage:
            return "garbage";
        case ReplyFault::Split:
            return "split";
        case ReplyFault::Dropped:
            return "dropped";
        case ReplyFault::CorruptCrc:
            return "corrupt CRC";
        case ReplyFault::Exception:
            return "exception";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

}  // namespace zarvel::sim
