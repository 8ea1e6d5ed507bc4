#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "serial/LineTime.h"

// The character format on the line: always 8 data bits, a parity and 1 or 2 stop bits, written
// the usual short way ("8N1", "8E1", "8O1", "8N2").
namespace zarvel::cli {

struct Framing {
    enum class Parity { None, Odd, Even };
    Parity parity = Parity::None;
    int stopBits = 1;

    std::string text() const;
    // The serial library's mode code (parity | data bits | stop bits).
    int modeCode() const;
    // The format as the line-time helpers take it.
    CharacterFormat characterFormat() const;

    bool operator==(const Framing&) const = default;
};

// The module's factory framing (module/Rates.h: no parity, one stop bit), at kFactoryRate.
inline constexpr Framing kFactoryFraming{};

// "8N1" and the like, case-insensitive; empty for anything else.
std::optional<Framing> parseFraming(std::string_view text);
// "none", "odd", "even": the words of --parity.
std::optional<Framing::Parity> parseParity(std::string_view text);
std::string_view parityWord(Framing::Parity parity);

}  // namespace zarvel::cli
