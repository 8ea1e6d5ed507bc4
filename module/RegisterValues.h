#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Numbers to and from the texts that travel in requests and show in the window's boxes: the
// two-digit tokens of request text, whole numbers and tenths as a user types them in a box,
// tenths as shown. Pure functions.
namespace zarvel::module {

// The low byte of v's two's complement as two upper-case hexadecimal digits: 5 -> "05",
// 300 -> "2C", -1 -> "FF".
std::string twoDigitForm(std::int32_t v);

// A 16-bit value as the two tokens of a request, high byte first: 0x01F4 -> "01 F4".
std::string wordTokens(std::uint16_t value);

// A box's text as a 32-bit whole number: decimal, optional sign and fraction, spaces around
// allowed, no grouping; a fraction rounds to the nearest whole number, halves to the even one.
// Empty when the text is not such a number or the rounded value leaves the 32-bit range.
//
// The window's reading of what is typed into its boxes, looser than the one whole-number grammar
// (platform/WholeNumber.h) on purpose: the window takes a box's text as a number the way its
// users type numbers, "+7", " 12 " and "12.5" included, and sends the nearest whole number. Its
// digits are read with that grammar.
std::optional<std::int32_t> boxWholeNumber(std::string_view text);

// A box's text as tenths (1.5 -> 15, -0.5 -> -5, 0.25 -> 2, 0.75 -> 8), read like
// boxWholeNumber. Empty when the text does not convert or the tenths leave -32768..32767.
std::optional<std::int32_t> boxTenths(std::string_view text);

// The text of tenths / 10 as shown in a box: the quotient as a single-precision number in its
// shortest decimal form that reads back to the same value, never with an exponent
// (253 -> "25.3", 250 -> "25", -5 -> "-0.5").
std::string tenthsText(float tenths);

}  // namespace zarvel::module
