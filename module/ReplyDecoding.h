#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "codec/FrameCodec.h"

// Values taken from the module's replies, as the window shows them, for frames that passed the
// reply gate (module/Replies.h). Values come only from the data bytes before the CRC. Each reader
// gives nothing when the frame does not hold its value; the caller then leaves its target as it
// is.
namespace zarvel::module {

// The temperature sensors report a fault as -2048 tenths (raw F8 00).
inline constexpr std::int16_t kChannelFaultTenths = -2048;

// A register as a signed 16-bit number (two's complement): 0xFFFB -> -5.
std::int16_t signedValue(std::uint16_t raw);

// Register k as signed tenths.
std::optional<std::int16_t> signedTenthsAt(const Bytes& frame, std::size_t k);

// The first register as unsigned decimal text, 0 to 65535.
std::optional<std::string> unsignedTextAt(const Bytes& frame);

// The list index an enumerated setting's register carries: its low byte.
std::optional<std::uint8_t> listIndexAt(const Bytes& frame);

// True only for the full eight-byte echo of the communication reset's guard write.
bool confirmsReset(const Bytes& frame);

}  // namespace zarvel::module
