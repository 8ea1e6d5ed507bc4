/*
 * Turns the command line's framing and parity words into Framing values and back, and builds the
 * word lists for messages from kParities and kSearchFramings, so those lists follow the arrays'
 * order.
 */
#include "cli/Framing.h"

namespace zarvel::cli {

// Example: "8e2" passes the size and '8' checks, takes Even from 'e' and Two from '2'; "7N1" and
// "8N1x" give empty.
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
    for (const auto parity : kParities) {
        if (text == parityWord(parity)) return parity;
    }
    return std::nullopt;
}

std::string_view parityWord(Framing::Parity parity) {
    static constexpr std::string_view kWords[] = {"none", "odd", "even"};
    // Indexes by the enum's underlying value, so it relies on None, Odd and Even being 0, 1 and 2.
    return kWords[static_cast<int>(parity)];
}

std::string parityWordsText() {
    std::string text;
    for (std::size_t i = 0; i < std::size(kParities); ++i) {
        // With three parities, i=1 adds ", " and i=2, the last, adds " or ", giving "none, odd or
        // even".
        if (i > 0) text += i + 1 == std::size(kParities) ? " or " : ", ";
        text += parityWord(kParities[i]);
    }
    return text;
}

std::string searchFramingsText() {
    std::string text;
    for (const Framing& framing : kSearchFramings) {
        if (!text.empty()) text += ", ";
        text += framing.text();
    }
    return text;
}

}  // namespace zarvel::cli
