#pragma once

#include <cstdint>

namespace zarvel::testing {

// A port on loopback that nothing listens on at the moment it is returned (the kernel's choice of
// a free one); 0 if none could be had.
std::uint16_t freeLoopbackPort();

}  // namespace zarvel::testing
