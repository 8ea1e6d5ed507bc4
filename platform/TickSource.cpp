/*
 * Reads the steady clock in milliseconds and keeps only the low 32 bits, so the count wraps.
 */
#include "platform/TickSource.h"

#include <chrono>

namespace zarvel {

std::uint32_t SteadyTickSource::GetTickCount() const {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<std::uint32_t>(ms);
}

}  // namespace zarvel
