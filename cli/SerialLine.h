#pragma once

#include <string>

#include "cli/Framing.h"
#include "module/Rates.h"

namespace zarvel::cli {

// A line the PC's port is set to: a rate and a framing, "9600 8N1".
struct SerialLine {
    int baud = module::kFactoryRate;
    Framing framing = kFactoryFraming;

    std::string text() const { return std::to_string(baud) + " " + framing.text(); }
    bool operator==(const SerialLine&) const = default;
};

// The module's factory line (module::kFactoryRate, kFactoryFraming), where a new module answers.
inline constexpr SerialLine kFactoryLine{module::kFactoryRate, kFactoryFraming};

}  // namespace zarvel::cli
