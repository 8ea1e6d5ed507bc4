#pragma once

#include <cstdint>
#include <span>

#include "codec/FrameCodec.h"
#include "module/RegisterMap.h"

// Requests to the module as the bytes that go on the line, sealed with their CRC.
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

}  // namespace zarvel::module
