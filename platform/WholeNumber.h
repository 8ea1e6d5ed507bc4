#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

// The program's one grammar of whole numbers in text: one or more digits of the base (0-9; in
// base 16 also a-f and A-F) and nothing else. No sign, no spaces, no 0x prefix, no grouping;
// leading zeros are allowed. What a reader's input may have around the digits (a sign, spaces, a
// prefix) and the range it takes stay with that reader. Plain C++, so that every layer may use it.
namespace zarvel {

// True when the whole text is a whole number's digits in `base` (10 or 16), whatever its value.
// Tells a number too large for its reader from no number at all.
constexpr bool isWholeNumberText(std::string_view text, int base = 10) {
    if (text.empty()) return false;
    for (const char c : text) {
        const bool decimal = c >= '0' && c <= '9';
        const bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!decimal && !(base == 16 && hex)) return false;
    }
    return true;
}

// The value of a whole number's text in `base` (10 or 16). Empty when the text is not one
// (isWholeNumberText) or its value exceeds `highest`.
inline std::optional<std::uint64_t> readWholeNumber(
    std::string_view text, std::uint64_t highest = std::numeric_limits<std::uint64_t>::max(),
    int base = 10) {
    if (!isWholeNumberText(text, base)) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc{} || end != text.data() + text.size() || value > highest) {
        return std::nullopt;
    }
    return value;
}

}  // namespace zarvel
