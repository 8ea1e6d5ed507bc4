/*
 * Derives a framing's short text, its serial-library mode code and its bits per character, each by
 * indexing small tables with the enumerators' numbers.
 */
#include "serial/Framing.h"

#include "platform/SerialLibrary.h"

namespace zarvel {

std::string Framing::text() const {
    static constexpr char kParityLetters[] = {'N', 'O', 'E'};
    // 8 data bits with Parity::Even and StopBits::Two index 'E' and "2", giving "8E2".
    return std::to_string(dataBits) + kParityLetters[static_cast<int>(parity)] +
           std::string(stopBitsText());
}

std::string_view Framing::stopBitsText() const {
    static constexpr std::string_view kTexts[] = {"1", "1.5", "2"};
    return kTexts[static_cast<int>(stopBits)];
}

int Framing::modeCode() const {
    static constexpr int kParityCodes[] = {sio::kParityNone, sio::kParityOdd, sio::kParityEven};
    static constexpr int kDataBitsCodes[] = {sio::kDataBits5, sio::kDataBits6, sio::kDataBits7,
                                             sio::kDataBits8};
    // Data bits index their table from 5, so 8 data bits pick its fourth code.
    return kParityCodes[static_cast<int>(parity)] | kDataBitsCodes[dataBits - 5] |
           (stopBits == StopBits::One ? sio::kStopBits1 : sio::kStopBits2);
}

int bitsPerCharacter(const Framing& framing) {
    const int parityBits = framing.parity == Framing::Parity::None ? 0 : 1;
    const int stopBits = framing.stopBits == Framing::StopBits::One ? 1 : 2;
    // 8N1 gives 1 + 8 + 0 + 1 = 10 bits; 8E1.5 counts 1 + 8 + 1 + 2 = 12.
    return 1 + framing.dataBits + parityBits + stopBits;
}

}  // namespace zarvel
