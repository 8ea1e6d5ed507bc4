#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sim/ModuleSimulator.h"
#include "tools/sim/PortLink.h"
#include "tools/sim/ReplySchedule.h"

namespace zarvel::sim {

// A start-up register value given on the command line.
struct RegisterPreset {
    std::uint16_t address = 0;
    std::uint16_t value = 0;

    bool operator==(const RegisterPreset&) const = default;
};

// Everything the command line sets.
struct SimOptions {
    int comNumber = 0;  // 0: no entry in the ports folder
    std::vector<RegisterPreset> presets;
    SimulatorSettings module;
    ReplyTiming timing;
    bool strict = false;
    bool echo = false;
    bool help = false;
};

// A command line that cannot be used; the message names the offending argument.
class OptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The options of the arguments after the program name. Throws OptionError.
SimOptions parseOptions(const std::vector<std::string_view>& args);

// The text of --help.
std::string helpText();

}  // namespace zarvel::sim
