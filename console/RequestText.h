#pragma once

#include <string>

#include "codec/FrameCodec.h"

// The window's request text: what SendHexCommand takes and seals, two-digit tokens with the
// station first and no CRC. The window makes it from the module's request bytes
// (module/Requests.h), so that it sends byte for byte what the command line sends.
namespace zarvel {

// The text of a sealed request, its CRC left off: requestText(module::readRequest(0, 0x1F, 1))
// is "00 03 00 1F 00 01".
std::string requestText(const Bytes& request);

}  // namespace zarvel
