/*
 * Keeps one text per slot and redraws a single terminal line from them. set and clear share a
 * mutex, so threads updating different slots do not interleave output. The destructor erases
 * whatever is still drawn.
 */
#include "cli/ProgressLine.h"

#include <algorithm>

namespace zarvel::cli {

namespace {
// Carriage return, then the ANSI erase-to-end-of-line sequence.
constexpr char kEraseLine[] = "\r\033[K";
}

ProgressLine::ProgressLine(std::ostream& out, bool enabled, std::size_t slots, std::size_t width)
    : out_(out), enabled_(enabled), width_(width), slots_(slots) {}

ProgressLine::~ProgressLine() { clear(); }

std::string ProgressLine::text() const {
    std::string line = "searching:";
    for (const std::string& slot : slots_) {
        if (!slot.empty()) line += "  " + slot;
    }
    // Cut to exactly width_: with 79, a 90-character line keeps 76 characters plus "...".
    if (line.size() > width_) line = line.substr(0, width_ - 3) + "...";
    return line;
}

void ProgressLine::set(std::size_t slot, const std::string& text) {
    const std::lock_guard lock(mutex_);
    if (slot >= slots_.size()) return;
    slots_[slot] = text;
    if (!enabled_) return;
    const bool idle =
        std::all_of(slots_.begin(), slots_.end(), [](const std::string& s) { return s.empty(); });
    // text() takes no lock, so calling it under mutex_ here cannot deadlock.
    out_ << kEraseLine << (idle ? std::string() : this->text()) << std::flush;
    drawn_ = !idle;
}

void ProgressLine::clear() {
    const std::lock_guard lock(mutex_);
    if (!drawn_) return;
    out_ << kEraseLine << std::flush;
    drawn_ = false;
}

}  // namespace zarvel::cli
