#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "codec/FrameCodec.h"
#include "tools/sim/LineSettings.h"

namespace zarvel::sim {

// Cuts the byte stream from the line into request frames: a frame ends when the line has been
// quiet for the frame gap. Bytes may come in any pieces; times are milliseconds of one clock.
class FrameCollector {
public:
    // The longest frame the module buffers; further bytes of the same frame are dropped.
    static constexpr std::size_t kMaxFrame = 256;

    void setGapMs(std::uint32_t gapMs) { gapMs_ = gapMs; }
    std::uint32_t gapMs() const { return gapMs_; }

    void add(const std::uint8_t* data, std::size_t count, std::uint64_t nowMs);
    // When the frame being collected is complete, or nothing when none is being collected.
    std::optional<std::uint64_t> deadline() const;
    // The collected frame once the gap has passed since its last byte.
    std::optional<Bytes> takeIfComplete(std::uint64_t nowMs);

private:
    Bytes pending_;
    std::uint64_t lastByteMs_ = 0;
    std::uint32_t gapMs_ = 5;
};

// Three and a half character times, but at least 5 ms: at high rates a few milliseconds of
// scheduling jitter on the writing side must not split a request.
std::uint32_t frameGapMs(const LineSettings& line);

}  // namespace zarvel::sim
