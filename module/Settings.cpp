/*
 * Keeps the module's settings as a table of rows and converts between a user's text and a register
 * value according to each row's kind. parseValue turns text into a register value, using
 * wholeNumber, parseRate or parseChoice. valueText and numericValue turn a register value back
 * into text or a number. acceptedValues builds the list that an error message names. findSetting
 * looks rows up by name, and all results point into the one static table.
 */
#include "module/Settings.h"

#include <algorithm>
#include <array>

#include "module/Rates.h"
#include "module/RegisterMap.h"
#include "platform/WholeNumber.h"

namespace zarvel::module {

namespace {

// In each word list the position is the register value: parity 1 is "odd".
constexpr std::array<std::string_view, 3> kStopBitsWords = {"1", "1.5", "2"};
constexpr std::array<std::string_view, 3> kParityWords = {"none", "odd", "even"};
// These checks tie the factory indexes to the words they must name, so reordering a list fails to
// compile.
static_assert(kParityWords[kFactoryParityIndex] == "none");
static_assert(kStopBitsWords[kFactoryStopBitsIndex] == "1");
constexpr std::array<std::string_view, 2> kWorkModeWords = {"modbus-rtu", "transparent"};
constexpr std::array<std::string_view, 2> kFrameTypeWords = {"standard", "extended"};
constexpr std::array<std::string_view, 2> kFrameFormatWords = {"data", "remote"};

// The fields follow Setting's order: name, register, kind, writable, words, refused rate, unit.
// Rows that stop early keep the defaults: writable, no words, no refused rate, no unit. random-id
// is the only read-only row.
const std::array<Setting, 10> kSettings = {{
    {"frame-id", kRegFrameId, ValueKind::Number},
    {"serial-baud", kRegSerialBaud, ValueKind::Rate, true, {}, kUnusableSerialRate},
    {"can-baud", kRegCanBaud, ValueKind::Rate},
    {"random-id", kRegRandomId, ValueKind::Number, false},
    {"serial-stop-bits", kRegSerialStopBits, ValueKind::Choice, true, kStopBitsWords},
    {"serial-parity", kRegSerialParity, ValueKind::Choice, true, kParityWords},
    {"work-mode", kRegWorkMode, ValueKind::Choice, true, kWorkModeWords},
    {"can-reply-timeout", kRegCanReplyTimeout, ValueKind::Number, true, {}, {}, "ms"},
    {"can-frame-type", kRegCanFrameType, ValueKind::Choice, true, kFrameTypeWords},
    {"can-frame-format", kRegCanFrameFormat, ValueKind::Choice, true, kFrameFormatWords},
}};

bool sameWord(std::string_view a, std::string_view b) {
    // This compares lengths as well as letters and folds ASCII capitals only, so "ODD" matches
    // "odd" but "od" does not.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// "300, 600, ..." or "none, odd, even": what a setting accepts, for error messages.
std::string acceptedValues(const Setting& setting) {
    std::string list;
    const auto add = [&list](std::string_view item) {
        if (!list.empty()) list += ", ";
        list += item;
    };
    switch (setting.kind) {
        case ValueKind::Number:
            // Number settings list nothing; the range is stated as text.
            return "a whole number from 0 to 65535";
        case ValueKind::Rate:
            for (std::int32_t rate : kRateList) {
                // The refused rate is left out of the list, so the message offers only rates that
                // parseValue accepts.
                if (rate != setting.refusedRate) add(std::to_string(rate));
            }
            return "one of " + list;
        case ValueKind::Choice:
            for (std::string_view word : setting.words) add(word);
            return "one of " + list;
    }
    return list;
}

std::optional<std::uint16_t> parseRate(const Setting& setting, std::string_view text) {
    const auto number = wholeNumber(text);
    // Rates above 1,000,000 are refused before they are narrowed to 32 bits and looked up.
    if (!number || *number > 1'000'000) return std::nullopt;
    const auto rate = static_cast<std::int32_t>(*number);
    if (setting.refusedRate && rate == *setting.refusedRate) return std::nullopt;
    // The register value is the rate's index as rateIndex gives it.
    return rateIndex(rate);
}

std::optional<std::uint16_t> parseChoice(const Setting& setting, std::string_view text) {
    for (std::size_t i = 0; i < setting.words.size(); ++i) {
        // The first word that matches, ignoring case, gives its position: "Even" gives 2 for
        // parity.
        if (sameWord(setting.words[i], text)) return static_cast<std::uint16_t>(i);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> wholeNumber(std::string_view text) {
    // Nine digits at most: every such number fits 32 bits.
    if (text.size() > 9) return std::nullopt;
    const auto value = readWholeNumber(text);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::span<const Setting> allSettings() { return kSettings; }

const Setting* findSetting(std::string_view name) {
    const auto it = std::find_if(kSettings.begin(), kSettings.end(),
                                 [name](const Setting& s) { return s.name == name; });
    return it == kSettings.end() ? nullptr : &*it;
}

bool isNumeric(const Setting& setting) { return setting.kind != ValueKind::Choice; }

bool isSerialSide(const Setting& setting) {
    // Decided by register, not by name.
    return setting.reg == kRegSerialBaud || setting.reg == kRegSerialParity ||
           setting.reg == kRegSerialStopBits;
}

std::optional<std::uint16_t> parseValue(const Setting& setting, std::string_view text,
                                        std::string* error) {
    const auto fail = [&](const std::string& why) -> std::optional<std::uint16_t> {
        if (error) *error = why;
        return std::nullopt;
    };
    const std::string name(setting.name);
    // This is checked before the text is looked at, so any text sent to a read-only setting gets
    // this message.
    if (!setting.writable) return fail(name + " is read-only");

    std::optional<std::uint16_t> raw;
    switch (setting.kind) {
        case ValueKind::Number:
            // A whole number above 0xFFFF, such as 65536, leaves raw empty.
            if (const auto number = wholeNumber(text); number && *number <= 0xFFFF) {
                raw = static_cast<std::uint16_t>(*number);
            }
            break;
        case ValueKind::Rate:
            raw = parseRate(setting, text);
            break;
        case ValueKind::Choice:
            raw = parseChoice(setting, text);
            break;
    }
    if (raw) return raw;
    // For serial-parity and "space" this gives "serial-parity: 'space' is not accepted;
    // serial-parity takes one of none, odd, even".
    std::string why = name + ": '" + std::string(text) + "' is not accepted; " + name + " takes " +
                      acceptedValues(setting);
    // The note is added only when the text reads as exactly the refused rate.
    if (setting.refusedRate && wholeNumber(text) == std::uint32_t(*setting.refusedRate)) {
        why += " (" + std::to_string(*setting.refusedRate) + " cannot be used on a PC serial port)";
    }
    return fail(why);
}

std::optional<std::string> valueText(const Setting& setting, std::uint16_t raw) {
    switch (setting.kind) {
        case ValueKind::Number:
            return std::to_string(raw);
        case ValueKind::Rate:
            // A register value is an index: past the end of the rate list there is no text.
            if (raw < kRateList.size()) return std::to_string(kRateList[raw]);
            return std::nullopt;
        case ValueKind::Choice:
            // Parity 3 lies past "even" and gives empty.
            if (raw < setting.words.size()) return std::string(setting.words[raw]);
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::int64_t> numericValue(const Setting& setting, std::uint16_t raw) {
    switch (setting.kind) {
        case ValueKind::Number:
            return raw;
        case ValueKind::Rate:
            // The rate itself, not its index.
            if (raw < kRateList.size()) return kRateList[raw];
            return std::nullopt;
        case ValueKind::Choice:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace zarvel::module
