#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "serial/Framing.h"
#include "serial/LineTime.h"

// The command line's words for the line framing (serial/Framing.h): the framings of --framings
// ("8N1", "8E1", "8O1", "8N2") and the parities of --parity. The line times that the command
// line's timeouts come from (serial/LineTime.h) come with it.
namespace zarvel::cli {

using zarvel::Framing;
using zarvel::kFactoryFraming;

// "8N1" and the like, case-insensitive: 8 data bits and 1 or 2 stop bits; empty for anything else.
std::optional<Framing> parseFraming(std::string_view text);
// "none", "odd", "even": the words of --parity.
std::optional<Framing::Parity> parseParity(std::string_view text);
std::string_view parityWord(Framing::Parity parity);

// The parities of --parity, in the order their words are listed.
inline constexpr Framing::Parity kParities[] = {Framing::Parity::None, Framing::Parity::Odd,
                                                Framing::Parity::Even};
// "none, odd or even".
std::string parityWordsText();

// The framings a search tries with --framings all, in that order: 8N1, 8E1, 8O1, 8N2.
inline constexpr Framing kSearchFramings[] = {
    {8, Framing::Parity::None, Framing::StopBits::One},
    {8, Framing::Parity::Even, Framing::StopBits::One},
    {8, Framing::Parity::Odd, Framing::StopBits::One},
    {8, Framing::Parity::None, Framing::StopBits::Two},
};
// "8N1, 8E1, 8O1, 8N2".
std::string searchFramingsText();

}  // namespace zarvel::cli
