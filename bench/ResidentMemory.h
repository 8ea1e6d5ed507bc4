#pragma once

#include <cstddef>

namespace zarvel::bench {

// The resident set of this process now, in KiB (from /proc/self/statm); 0 when it cannot be read.
std::size_t residentKiB();

}  // namespace zarvel::bench
