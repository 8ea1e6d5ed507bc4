#include "module/ReplyDecoding.h"

#include "module/RegisterMap.h"

namespace zarvel::module {

namespace {

// A read answer carries its first register at bytes 3 and 4; a single-register write echo its
// value at bytes 4 and 5.
constexpr std::size_t kFirstRegister = 3;
constexpr std::size_t kEchoValue = 4;

std::optional<std::uint16_t> wordAt(const Bytes& frame, std::size_t position) {
    if (position + 1 >= frame.size()) return std::nullopt;
    return static_cast<std::uint16_t>(frame[position] << 8 | frame[position + 1]);
}

}  // namespace

std::optional<std::uint16_t> replyRegister(const Bytes& frame, std::size_t k) {
    return wordAt(frame, kFirstRegister + 2 * k);
}

std::int16_t signedValue(std::uint16_t raw) {
    std::int32_t v = raw;
    if (v > 32767) v -= 65536;
    return static_cast<std::int16_t>(v);
}

std::optional<std::int16_t> signedTenthsAt(const Bytes& frame, std::size_t k) {
    const auto raw = replyRegister(frame, k);
    if (!raw) return std::nullopt;
    return signedValue(*raw);
}

std::optional<std::string> unsignedTextAt(const Bytes& frame) {
    const auto raw = replyRegister(frame, 0);
    if (!raw) return std::nullopt;
    return std::to_string(*raw);
}

std::optional<std::uint8_t> listIndexAt(const Bytes& frame) {
    const auto raw = replyRegister(frame, 0);
    if (!raw) return std::nullopt;
    return static_cast<std::uint8_t>(*raw & 0xFF);
}

bool confirmsReset(const Bytes& frame) { return wordAt(frame, kEchoValue) == kResetGuard; }

}  // namespace zarvel::module
