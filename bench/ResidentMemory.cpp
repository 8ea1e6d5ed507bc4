#include "bench/ResidentMemory.h"

#include <unistd.h>

#include <fstream>

namespace zarvel::bench {

std::size_t residentKiB() {
    std::ifstream statm("/proc/self/statm");
    std::size_t totalPages = 0;
    std::size_t residentPages = 0;
    if (!(statm >> totalPages >> residentPages)) return 0;
    return residentPages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

}  // namespace zarvel::bench
