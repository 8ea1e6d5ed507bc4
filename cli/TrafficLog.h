#pragma once

#include <fstream>
#include <mutex>
#include <string>

#include "codec/FrameCodec.h"

namespace zarvel::cli {

// The --log file: one line per frame sent or received, "<UTC time> <port> sent|received <hex>",
// written as it happens from every port's thread.
class TrafficLog {
public:
    // Appends to the file; false when it cannot be opened for writing.
    bool open(const std::string& path);
    bool isOpen() const { return out_.is_open(); }

    void frame(const std::string& port, bool sent, const Bytes& bytes);

    // The text of one line, without the line break.
    static std::string line(const std::string& time, const std::string& port, bool sent,
                            const Bytes& bytes);

private:
    std::mutex mutex_;
    std::ofstream out_;
};

}  // namespace zarvel::cli
