#include "tools/sim/LineSettings.h"

#include "serial/LineTime.h"

namespace zarvel::sim {

std::optional<std::uint16_t> moduleRateIndex(int baud) { return module::rateIndex(baud); }

std::string describe(const LineSettings& line) {
    return std::to_string(line.baud) + " " + line.framing.text();
}

std::uint64_t lineTimeMs(const LineSettings& line, std::uint64_t halfCharacters) {
    // The simulator's clock counts whole milliseconds: the line time of as many whole characters
    // (whole microseconds, rounded up) is halved and rounded up to them. Rounding up twice gives
    // what one rounding of the exact time would, as the second step divides by a whole number.
    const auto doubledUs = lineTime(halfCharacters, line.baud, line.framing).count();
    return (static_cast<std::uint64_t>(doubledUs) + 1999) / 2000;
}

bool linesMatch(const LineSettings& module, const LineSettings& pc) {
    const bool moduleTwoStop = module.framing.stopBits != StopBits::One;
    const bool pcTwoStop = pc.framing.stopBits != StopBits::One;
    return module.baud == pc.baud && moduleTwoStop == pcTwoStop;
}

std::string describeRateAndStops(const LineSettings& line) {
    return std::to_string(line.baud) + " baud, " +
           (line.framing.stopBits == StopBits::One ? "1 stop bit" : "2 stop bits");
}

}  // namespace zarvel::sim
