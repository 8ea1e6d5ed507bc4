/*
 * Reads a process's resident set from /proc statm, whose second field counts resident pages,
 * converts it to KiB by the page size, and prints a soak's figures as aligned rows; 0 stands for
 * an unreadable file.
 */
#include "bench/ResidentMemory.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace zarvel::bench {

std::size_t residentKiB() { return residentKiBOf(0); }

std::size_t residentKiBOf(int pid) {
    // Any pid of 0 or below reads this process's own file, which is how residentKiB gets its
    // figure.
    std::ifstream statm(pid > 0 ? "/proc/" + std::to_string(pid) + "/statm" : "/proc/self/statm");
    std::size_t totalPages = 0;
    std::size_t residentPages = 0;
    if (!(statm >> totalPages >> residentPages)) return 0;
    return residentPages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

void printFigure(const std::string& what, const std::string& figure) {
    std::printf("  %-40s %s\n", what.c_str(), figure.c_str());
}

void printResidentGrowth(const std::string& warmUp, std::size_t atStart, std::size_t atEnd) {
    printFigure("resident set after " + warmUp, std::to_string(atStart) + " KiB");
    char growth[96];
    // The difference is taken as signed long, so a shrinking set prints negative; a start of 0
    // prints a ratio of 0 instead of dividing by zero.
    std::snprintf(growth, sizeof growth, "%zu KiB (%+ld KiB, end/start %.3f)", atEnd,
                  static_cast<long>(atEnd) - static_cast<long>(atStart),
                  atStart ? static_cast<double>(atEnd) / static_cast<double>(atStart) : 0.0);
    printFigure("resident set at the end", growth);
}

}  // namespace zarvel::bench
