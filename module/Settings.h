#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The module's settings as data: one row per setting, naming its register, the kind of value it
// holds and the words or numbers it takes. The window binds its controls to these rows; the
// command line prints and parses the same rows.
namespace zarvel::module {

enum class ValueKind {
    Number,  // a 16-bit whole number, 0-65535, the register value itself
    Rate,    // the register holds an index into the rate list (module/Rates.h)
    Choice,  // the register holds an index into `words`
};

struct Setting {
    std::string_view name;  // "serial-parity"
    std::uint16_t reg = 0;
    ValueKind kind = ValueKind::Number;
    bool writable = true;
    std::span<const std::string_view> words{};  // Choice: the word for register value 0, 1, ...
    std::optional<std::int32_t> refusedRate{};  // Rate: a rate of the list that may not be written
    std::string_view unit{};                    // Number: what it counts ("ms"), or empty
};

// Every setting, in the order the command line prints them: frame-id, serial-baud, can-baud,
// random-id, serial-stop-bits, serial-parity, work-mode, can-reply-timeout, can-frame-type,
// can-frame-format.
std::span<const Setting> allSettings();
const Setting* findSetting(std::string_view name);

// A whole number as users write one: a decimal whole number of the one grammar
// (platform/WholeNumber.h: digits only, no sign, no spaces, no hexadecimal), at most nine digits.
// Empty for anything else. How setting values, rates and the command line's numbers are read.
std::optional<std::uint32_t> wholeNumber(std::string_view text);

// True when the value prints as a JSON number (Number and Rate kinds).
bool isNumeric(const Setting& setting);

// True for the settings of the module's serial side (serial-baud, serial-parity,
// serial-stop-bits): the line it talks at, which a restart makes take effect.
bool isSerialSide(const Setting& setting);

// The register value for a value as a user writes it ("9600", "odd", "1.5", "65535"). Empty
// with `error` set (when given) to a sentence naming the setting and what it accepts.
std::optional<std::uint16_t> parseValue(const Setting& setting, std::string_view text,
                                        std::string* error = nullptr);

// The value of a register as a user reads it: "9600", "odd", "1.5", "65535". Empty when the
// register value lies outside the setting's list.
std::optional<std::string> valueText(const Setting& setting, std::uint16_t raw);

// For numeric settings: the number a register value stands for (the rate for Rate, the value
// itself for Number). Empty for Choice settings and for values outside the list.
std::optional<std::int64_t> numericValue(const Setting& setting, std::uint16_t raw);

}  // namespace zarvel::module
