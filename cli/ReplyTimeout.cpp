#include "cli/ReplyTimeout.h"

#include <cmath>

namespace zarvel::cli {

namespace {
constexpr int kRequestBytes = 8;
constexpr int kLongestReplyBytes = 15;  // 5 + 2 x 5 registers of the search probe
}  // namespace

int defaultReplyTimeoutMs(int baud, const Framing& framing) {
    const double bits = double(kRequestBytes + kLongestReplyBytes) * framing.bitsPerCharacter();
    return static_cast<int>(std::ceil(bits * 1000.0 / baud)) + kTurnaroundAllowanceMs;
}

}  // namespace zarvel::cli
