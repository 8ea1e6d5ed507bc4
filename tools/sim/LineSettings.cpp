#include "tools/sim/LineSettings.h"

#include <algorithm>

namespace zarvel::sim {

std::optional<std::uint16_t> moduleRateIndex(int baud) {
    const auto it = std::find(kModuleRates.begin(), kModuleRates.end(), baud);
    if (it == kModuleRates.end()) return std::nullopt;
    return static_cast<std::uint16_t>(it - kModuleRates.begin());
}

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

double characterTimeMs(const LineSettings& line) {
    if (line.baud <= 0) return 0.0;
    return bitsPerCharacter(line) * 1000.0 / line.baud;
}

bool linesMatch(const LineSettings& module, const LineSettings& pc) {
    const bool moduleTwoStop = module.stopBits != StopBits::One;
    const bool pcTwoStop = pc.stopBits != StopBits::One;
    return module.baud == pc.baud && module.dataBits == pc.dataBits &&
           module.parity == pc.parity && moduleTwoStop == pcTwoStop;
}

}  // namespace zarvel::sim
