#pragma once

#include <cstdint>

namespace zarvel {

// Milliseconds of a monotonic clock as a 32-bit count that wraps after about 49.7 days.
// Users compare two counts by unsigned subtraction so the wrap is harmless.
class TickSource {
public:
    virtual ~TickSource() = default;
    virtual std::uint32_t GetTickCount() const = 0;
};

// The machine's monotonic clock.
class SteadyTickSource final : public TickSource {
public:
    std::uint32_t GetTickCount() const override;
};

}  // namespace zarvel
