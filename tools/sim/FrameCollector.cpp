/*
 * Buffers bytes with the time of the last one and returns them as one frame once the gap has
 * passed; frameGapMs derives the gap from the line.
 */
#include "tools/sim/FrameCollector.h"

#include <algorithm>

namespace zarvel::sim {

void FrameCollector::add(const std::uint8_t* data, std::size_t count, std::uint64_t nowMs) {
    if (count == 0) return;
    // Bytes beyond kMaxFrame are dropped but still move lastByteMs_, so an overlong frame ends
    // only once the line is quiet.
    const std::size_t room = kMaxFrame - std::min(pending_.size(), kMaxFrame);
    pending_.insert(pending_.end(), data, data + std::min(count, room));
    lastByteMs_ = nowMs;
}

std::optional<std::uint64_t> FrameCollector::deadline() const {
    if (pending_.empty()) return std::nullopt;
    return lastByteMs_ + gapMs_;
}

std::optional<Bytes> FrameCollector::takeIfComplete(std::uint64_t nowMs) {
    const auto due = deadline();
    if (!due || nowMs < *due) return std::nullopt;
    Bytes frame;
    frame.swap(pending_);
    return frame;
}

std::uint32_t frameGapMs(const LineSettings& line) {
    return std::max<std::uint32_t>(static_cast<std::uint32_t>(lineTimeMs(line, 7)), 5);
}

}  // namespace zarvel::sim
