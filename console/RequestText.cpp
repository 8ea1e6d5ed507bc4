/*
 * Formats a sealed request's bytes as hex text, with its trailing CRC left off.
 */
#include "console/RequestText.h"

#include <cstddef>

namespace zarvel {

std::string requestText(const Bytes& request) {
    // A request no longer than the CRC keeps no bytes instead of wrapping below zero.
    const std::size_t payload = request.size() > kCrcBytes ? request.size() - kCrcBytes : 0;
    return GetHEXString(
        Bytes(request.begin(), request.begin() + static_cast<std::ptrdiff_t>(payload)));
}

}  // namespace zarvel
