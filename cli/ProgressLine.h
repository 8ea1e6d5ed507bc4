#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace zarvel::cli {

// One line on a terminal that shows what every port is trying now, rewritten in place as the
// ports move on and removed at the end. Does nothing when the stream is no terminal.
class ProgressLine {
public:
    ProgressLine(std::ostream& out, bool enabled, std::size_t slots, std::size_t width = 79);
    ~ProgressLine();

    void set(std::size_t slot, const std::string& text);
    void clear();

    // The line as it is drawn: the slots' texts joined, cut to the width.
    std::string text() const;

private:
    std::ostream& out_;
    bool enabled_;
    std::size_t width_;
    mutable std::mutex mutex_;
    std::vector<std::string> slots_;
    bool drawn_ = false;
};

}  // namespace zarvel::cli
