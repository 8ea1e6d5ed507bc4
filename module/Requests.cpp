/*
 * Builds request frames: unsealed lays out station, function and two high-byte-first words, and
 * each public builder hands the result to withCrc to be sealed. The multiple write adds a byte
 * count and its values before sealing.
 */
#include "module/Requests.h"

#include <utility>

namespace zarvel::module {

namespace {

// High byte first, as the module reads words.
void putWord(Bytes& frame, std::uint16_t word) {
    frame.push_back(static_cast<std::uint8_t>(word >> 8));
    frame.push_back(static_cast<std::uint8_t>(word & 0xFF));
}

// Station, function, a register and a second word: the head of every request.
Bytes unsealed(std::uint8_t station, std::uint8_t function, std::uint16_t reg, std::uint16_t word) {
    Bytes frame{station, function};
    putWord(frame, reg);
    putWord(frame, word);
    return frame;
}

}  // namespace

Bytes readRequest(std::uint8_t station, std::uint16_t first, std::uint16_t quantity) {
    return withCrc(unsealed(station, kFunctionRead, first, quantity));
}

Bytes writeRequest(std::uint8_t station, std::uint16_t reg, std::uint16_t value) {
    return withCrc(unsealed(station, kFunctionWriteOne, reg, value));
}

Bytes writeManyRequest(std::uint8_t station, std::uint16_t first,
                       std::span<const std::uint16_t> values) {
    Bytes frame =
        unsealed(station, kFunctionWriteMany, first, static_cast<std::uint16_t>(values.size()));
    // Two bytes per value: 3 values give byte count 6.
    frame.push_back(static_cast<std::uint8_t>(2 * values.size()));
    for (const std::uint16_t value : values) putWord(frame, value);
    return withCrc(std::move(frame));
}

Bytes searchProbe(std::uint8_t station) {
    // The probe is an ordinary read of the probe registers.
    return readRequest(station, kRegProbeStart, kProbeQuantity);
}

}  // namespace zarvel::module
