#pragma once

#include <cstdint>
#include <vector>

#include "codec/FrameCodec.h"
#include "tools/sim/LineSettings.h"

namespace zarvel::sim {

struct ReplyTiming {
    bool realisticDelay = false;     // wait as long as request and reply take on the line
    std::uint32_t replyDelayMs = 0;  // extra wait before the reply
    std::uint32_t splitReplyMs = 0;  // non-zero: the reply leaves in two parts this far apart
};

// One write to the line, `afterMs` after the request was taken.
struct ReplyPart {
    std::uint64_t afterMs = 0;
    Bytes bytes;

    bool operator==(const ReplyPart&) const = default;
};

// A pseudo-terminal carries bytes at once; this spreads a reply over time as a real line and
// the chosen faults would.
std::vector<ReplyPart> scheduleReply(const Bytes& reply, std::size_t requestSize,
                                     const LineSettings& line, const ReplyTiming& timing);

}  // namespace zarvel::sim
