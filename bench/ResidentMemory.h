#pragma once

#include <cstddef>
#include <string>

namespace zarvel::bench {

// The resident set of this process now, in KiB (from /proc/self/statm); 0 when it cannot be read.
std::size_t residentKiB();

// The same of another process of this machine (from /proc/PID/statm).
std::size_t residentKiBOf(int pid);

// One figure of a soak's report: an indented, aligned label and its value.
void printFigure(const std::string& what, const std::string& figure);

// The resident set after the warm-up (`warmUp` names it: "500 operations") and at the end, with
// the growth between them: the figures that show whether a long run holds on to memory.
void printResidentGrowth(const std::string& warmUp, std::size_t atStart, std::size_t atEnd);

}  // namespace zarvel::bench
