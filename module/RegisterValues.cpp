#include "module/RegisterValues.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <limits>

#include "platform/WholeNumber.h"

namespace zarvel::module {

namespace {

std::string_view trimSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The most digits a scaled magnitude may have: every caller's range is far smaller.
constexpr std::uint64_t kLargestMagnitude = 999'999'999'999'999;

// The decimal text times 10^scale, rounded half to even. The arithmetic is done on the digits,
// so 0.25 in tenths is exactly the half 2.5 and rounds to 2, which a binary float would not
// promise. Magnitudes beyond 15 digits are refused.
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
    // The digits on both sides of the point make one whole number's digits; either side may be
    // empty, not both.
    const std::string digits = std::string(whole) + std::string(fraction);
    if (!isWholeNumberText(digits)) return std::nullopt;

    // Shift the point right by `scale` digits; what is left of the fraction decides rounding.
    const std::size_t shift = whole.size() + scale;
    std::string shifted = digits.substr(0, shift);
    shifted.resize(shift, '0');
    const std::string_view rest =
        shift < digits.size() ? std::string_view(digits).substr(shift) : std::string_view{};
    const auto read = shifted.empty() ? std::optional<std::uint64_t>(0)
                                      : readWholeNumber(shifted, kLargestMagnitude);
    if (!read) return std::nullopt;
    auto magnitude = static_cast<std::int64_t>(*read);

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
