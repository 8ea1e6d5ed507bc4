#include "tools/sim/LineSettings.h"

#include <algorithm>

namespace zarvel::sim {

std::optional<std::uint16_t> moduleRateIndex(int baud) { return module::rateIndex(baud); }

std::string describe(const LineSettings& line) {
    static constexpr char kParityLetters[] = {'N', 'O', 'E'};
    static constexpr const char* kStopTexts[] = {"1", "1.5", "2"};
    return std::to_string(line.baud) + " " + std::to_string(line.dataBits) +
           kParityLetters[static_cast<int>(line.parity)] +
           kStopTexts[static_cast<int>(line.stopBits)];
}

int bitsPerCharacter(const LineSettings& line) {
    const int parityBits = line.parity == Parity::None ? 0 : 1;
    const int stopBits = line.stopBits == StopBits::One ? 1 : 2;
    return 1 + line.dataBits + parityBits + stopBits;
}

std::uint64_t lineTimeMs(const LineSettings& line, std::uint64_t halfCharacters) {
    if (line.baud <= 0) return 0;
    const std::uint64_t numerator =
        halfCharacters * static_cast<std::uint64_t>(bitsPerCharacter(line)) * 1000;
    const std::uint64_t denominator = 2 * static_cast<std::uint64_t>(line.baud);
    return (numerator + denominator - 1) / denominator;
}

bool linesMatch(const LineSettings& module, const LineSettings& pc) {
    const bool moduleTwoStop = module.stopBits != StopBits::One;
    const bool pcTwoStop = pc.stopBits != StopBits::One;
    return module.baud == pc.baud && moduleTwoStop == pcTwoStop;
}

std::string describeRateAndStops(const LineSettings& line) {
    return std::to_string(line.baud) + " baud, " +
           (line.stopBits == StopBits::One ? "1 stop bit" : "2 stop bits");
}

}  // namespace zarvel::sim
