#pragma once

#include <cctype>
#include <string>

namespace zarvel::cli {

// A test-case name made of a command line: letters and digits kept, everything else '_'.
inline std::string readableName(std::string text, std::size_t index) {
    for (char& c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return (text.empty() ? std::string("empty") : text) + "_" + std::to_string(index);
}

}  // namespace zarvel::cli
