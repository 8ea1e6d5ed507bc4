#include "module/Requests.h"

#include "module/RegisterMap.h"
#include "module/RegisterValues.h"

namespace zarvel::module {

namespace {

std::string header(std::uint8_t station, std::uint8_t function) {
    return TwoDigitForm(station) + " " + TwoDigitForm(function);
}

}  // namespace

std::string readRequestText(std::uint8_t station, std::uint16_t first, std::uint16_t quantity) {
    return header(station, kFunctionRead) + " " + WordTokens(first) + " " + WordTokens(quantity);
}

std::string writeRequestText(std::uint8_t station, std::uint16_t reg, std::uint16_t value) {
    return header(station, kFunctionWriteOne) + " " + WordTokens(reg) + " " + WordTokens(value);
}

std::string writeManyRequestText(std::uint8_t station, std::uint16_t first,
                                 std::span<const std::uint16_t> values) {
    std::string text = header(station, kFunctionWriteMany) + " " + WordTokens(first) + " " +
                       WordTokens(static_cast<std::uint16_t>(values.size())) + " " +
                       TwoDigitForm(static_cast<std::int32_t>(2 * values.size()));
    for (const std::uint16_t value : values) text += " " + WordTokens(value);
    return text;
}

Bytes sealedRequest(const std::string& text) { return GetSealedFrame(text); }

}  // namespace zarvel::module
