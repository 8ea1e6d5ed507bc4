#include "tools/sim/LineSettings.h"

#include "serial/Framing.h"

namespace zarvel::sim {

std::optional<std::uint16_t> moduleRateIndex(int baud) { return module::rateIndex(baud); }

std::string describe(const LineSettings& line) {
    return std::to_string(line.baud) + " " + line.framing.text();
}

std::uint64_t lineTimeMs(const LineSettings& line, std::uint64_t halfCharacters) {
    if (line.baud <= 0) return 0;
    const std::uint64_t numerator =
        halfCharacters * static_cast<std::uint64_t>(bitsPerCharacter(line.framing)) * 1000;
    const std::uint64_t denominator = 2 * static_cast<std::uint64_t>(line.baud);
    return (numerator + denominator - 1) / denominator;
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
