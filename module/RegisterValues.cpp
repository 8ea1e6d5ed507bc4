#include "module/RegisterValues.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <limits>

namespace zarvel::module {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The decimal text times 10^scale, rounded half to even. The arithmetic is done on the digits,
// so 0.25 in tenths is exactly the half 2.5 and rounds to 2, which a binary float would not
// promise. Magnitudes beyond 15 digits are refused: every caller's range is far smaller.
std::optional<std::int64_t> scaledDecimal(std::string_view text, std::size_t scale) {
    text = trimSpaces(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    if (whole.empty() && fraction.empty()) return std::nullopt;
    if (!std::all_of(whole.begin(), whole.end(), isDigit) ||
        !std::all_of(fraction.begin(), fraction.end(), isDigit)) {
        return std::nullopt;
    }

    // Shift the point right by `scale` digits; what is left of the fraction decides rounding.
    std::string digits(whole);
    for (std::size_t i = 0; i < scale; ++i) digits += i < fraction.size() ? fraction[i] : '0';
    const std::string_view rest =
        fraction.size() > scale ? fraction.substr(scale) : std::string_view{};

    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.size() > 15) return std::nullopt;
    std::int64_t magnitude = 0;
    for (const char c : digits) magnitude = magnitude * 10 + (c - '0');

    if (!rest.empty()) {
        const bool beyondHalf =
            std::any_of(rest.begin() + 1, rest.end(), [](char c) { return c != '0'; });
        if (rest.front() > '5' || (rest.front() == '5' && (beyondHalf || magnitude % 2 == 1))) {
            ++magnitude;
        }
    }
    return negative ? -magnitude : magnitude;
}

std::optional<std::int32_t> withinRange(std::optional<std::int64_t> value, std::int64_t low,
                                        std::int64_t high) {
    if (!value || *value < low || *value > high) return std::nullopt;
    return static_cast<std::int32_t>(*value);
}

}  // namespace

std::string twoDigitForm(std::int32_t v) {
    std::array<char, 3> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%02X", static_cast<unsigned>(v) & 0xFFu);
    return buffer.data();
}

std::string wordTokens(std::uint16_t value) {
    return twoDigitForm(value >> 8) + " " + twoDigitForm(value & 0xFF);
}

std::optional<std::int32_t> boxWholeNumber(std::string_view text) {
    return withinRange(scaledDecimal(text, 0), std::numeric_limits<std::int32_t>::min(),
                       std::numeric_limits<std::int32_t>::max());
}

std::optional<std::int32_t> boxTenths(std::string_view text) {
    return withinRange(scaledDecimal(text, 1), std::numeric_limits<std::int16_t>::min(),
                       std::numeric_limits<std::int16_t>::max());
}

std::string tenthsText(float tenths) {
    // Fixed notation without a precision is the shortest text that reads back to the same
    // float; the largest magnitude here (3276.8) needs no more than a few dozen characters.
    std::array<char, 64> buffer{};
    const float value = tenths / 10.0f;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed);
    return std::string(buffer.data(), result.ptr);
}

}  // namespace zarvel::module
