#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "codec/FrameCodec.h"

// Requests to the module as request text (two-digit tokens, station first, no CRC), the form the
// window's SendHexCommand takes and seals; sealedRequest gives the frame on the line.
namespace zarvel::module {

// Function 03: read `quantity` registers from `first`. readRequestText(0, 0x1F, 1) is
// "00 03 00 1F 00 01".
std::string readRequestText(std::uint8_t station, std::uint16_t first, std::uint16_t quantity);

// Function 06: write one register, value high byte first.
std::string writeRequestText(std::uint8_t station, std::uint16_t reg, std::uint16_t value);

// Function 16: write consecutive registers from `first`, with the byte count.
std::string writeManyRequestText(std::uint8_t station, std::uint16_t first,
                                 std::span<const std::uint16_t> values);

// The request text sealed with its CRC, as it goes on the line.
Bytes sealedRequest(const std::string& text);

}  // namespace zarvel::module
