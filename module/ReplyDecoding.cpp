/*
 * Turns registers of replies that passed judgeReply into the forms the window shows, each reader
 * built on answerRegister or echoedValue, so a register the frame lacks gives an empty result.
 */
#include "module/ReplyDecoding.h"

#include "module/RegisterMap.h"
#include "module/Replies.h"

namespace zarvel::module {

std::int16_t signedValue(std::uint16_t raw) {
    std::int32_t v = raw;
    // 0xFFFB is 65531, which gives -5; 0xF800 gives -2048.
    if (v > 32767) v -= 65536;
    return static_cast<std::int16_t>(v);
}

std::optional<std::int16_t> signedTenthsAt(const Bytes& frame, std::size_t k) {
    const auto raw = answerRegister(frame, k);
    if (!raw) return std::nullopt;
    return signedValue(*raw);
}

std::optional<std::string> unsignedTextAt(const Bytes& frame) {
    const auto raw = answerRegister(frame, 0);
    if (!raw) return std::nullopt;
    return std::to_string(*raw);
}

std::optional<std::uint8_t> listIndexAt(const Bytes& frame) {
    const auto raw = answerRegister(frame, 0);
    if (!raw) return std::nullopt;
    // The high byte is dropped: 0x0102 gives index 2.
    return static_cast<std::uint8_t>(*raw & 0xFF);
}

// echoedValue is empty for any frame that is not 8 bytes long, and && stops there, so bytes 2 and
// 3 are read only from a full echo.
bool confirmsReset(const Bytes& frame) {
    // The echo repeats the register at bytes 2 and 3 ahead of the value.
    return echoedValue(frame) == kResetGuard && frame[2] == (kRegResetComm >> 8) &&
           frame[3] == (kRegResetComm & 0xFF);
}

}  // namespace zarvel::module
