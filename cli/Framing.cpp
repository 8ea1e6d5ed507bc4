#include "cli/Framing.h"

namespace zarvel::cli {

std::optional<Framing> parseFraming(std::string_view text) {
    if (text.size() != 3 || text[0] != '8') return std::nullopt;
    Framing framing;
    switch (text[1]) {
        case 'N':
        case 'n':
            framing.parity = Framing::Parity::None;
            break;
        case 'O':
        case 'o':
            framing.parity = Framing::Parity::Odd;
            break;
        case 'E':
        case 'e':
            framing.parity = Framing::Parity::Even;
            break;
        default:
            return std::nullopt;
    }
    if (text[2] != '1' && text[2] != '2') return std::nullopt;
    framing.stopBits = text[2] == '2' ? Framing::StopBits::Two : Framing::StopBits::One;
    return framing;
}

std::optional<Framing::Parity> parseParity(std::string_view text) {
    for (const auto parity : {Framing::Parity::None, Framing::Parity::Odd, Framing::Parity::Even}) {
        if (text == parityWord(parity)) return parity;
    }
    return std::nullopt;
}

std::string_view parityWord(Framing::Parity parity) {
    static constexpr std::string_view kWords[] = {"none", "odd", "even"};
    return kWords[static_cast<int>(parity)];
}

}  // namespace zarvel::cli
