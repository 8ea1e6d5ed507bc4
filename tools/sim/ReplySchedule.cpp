/*
 * Turns one reply into timed writes. It starts after the fixed delay and the optional line delay,
 * then sends either the whole reply or two halves splitReplyMs apart.
 */
#include "tools/sim/ReplySchedule.h"

namespace zarvel::sim {

namespace {

// The module's own turnaround on top of the line time.
constexpr std::uint64_t kTurnaroundMs = 3;

}  // namespace

std::vector<ReplyPart> scheduleReply(const Bytes& reply, std::size_t requestSize,
                                     const LineSettings& line, const ReplyTiming& timing) {
    if (reply.empty()) return {};
    std::uint64_t start = timing.replyDelayMs;
    if (timing.realisticDelay) {
        start += lineTimeMs(line, 2 * (requestSize + reply.size())) + kTurnaroundMs;
    }
    if (timing.splitReplyMs == 0 || reply.size() < 2) return {{start, reply}};
    // The first part takes the smaller half: an 8-byte reply goes as 4+4, and a 5-byte one as 2+3.
    const auto middle = reply.begin() + static_cast<std::ptrdiff_t>(reply.size() / 2);
    return {{start, Bytes(reply.begin(), middle)},
            {start + timing.splitReplyMs, Bytes(middle, reply.end())}};
}

}  // namespace zarvel::sim
