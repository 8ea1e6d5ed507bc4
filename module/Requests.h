#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "codec/FrameCodec.h"
#include "module/RegisterMap.h"

// Requests to the module. In this layer a request is bytes: the frame on the line, sealed with
// its CRC. Request text (two-digit tokens, station first, no CRC) is the view of those bytes that
// the window's SendHexCommand takes and seals, and that logs show.
namespace zarvel::module {

// Function 03: read `quantity` registers from `first`. readRequest(0, 0x1F, 1) is
// 00 03 00 1F 00 01 and its CRC.
Bytes readRequest(std::uint8_t station, std::uint16_t first, std::uint16_t quantity);

// Function 06: write one register, value high byte first.
Bytes writeRequest(std::uint8_t station, std::uint16_t reg, std::uint16_t value);

// Function 16: write consecutive registers from `first`, with the byte count.
Bytes writeManyRequest(std::uint8_t station, std::uint16_t first,
                       std::span<const std::uint16_t> values);

// The search probe: a read of the probe registers (kRegProbeStart, kProbeQuantity), which any
// module answers. At the module's station it is 00 03 00 00 00 05 84 18.
Bytes searchProbe(std::uint8_t station = kStationAddress);

// The same requests as request text, without the CRC: readRequestText(0, 0x1F, 1) is
// "00 03 00 1F 00 01".
std::string readRequestText(std::uint8_t station, std::uint16_t first, std::uint16_t quantity);
std::string writeRequestText(std::uint8_t station, std::uint16_t reg, std::uint16_t value);
std::string writeManyRequestText(std::uint8_t station, std::uint16_t first,
                                 std::span<const std::uint16_t> values);

// Request text sealed with its CRC, as it goes on the line (the window's text path).
Bytes sealedRequest(const std::string& text);

}  // namespace zarvel::module
