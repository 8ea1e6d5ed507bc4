#include "serial/LineTime.h"

#include "module/Replies.h"

namespace zarvel {

int bitsPerCharacter(const CharacterFormat& format) {
    return 1 + format.dataBits + (format.parity ? 1 : 0) + format.stopBits;
}

std::chrono::microseconds lineTime(std::size_t bytes, std::int32_t baud,
                                   const CharacterFormat& format) {
    if (baud <= 0) return std::chrono::microseconds::zero();
    // Whole numbers throughout so that exact cases stay exact (10 characters at 9600: 10417 us).
    const std::uint64_t bits = bytes * static_cast<std::uint64_t>(bitsPerCharacter(format));
    const auto rate = static_cast<std::uint64_t>(baud);
    return std::chrono::microseconds((bits * 1'000'000 + rate - 1) / rate);
}

double lineTimeMsUnrounded(std::size_t bytes, std::int32_t baud, const CharacterFormat& format) {
    if (baud <= 0) return 0.0;
    const auto bits = static_cast<std::int32_t>(bytes) * bitsPerCharacter(format);
    return static_cast<double>(bits) / baud * 1000.0;
}

std::uint32_t replyTimeoutMs(std::int32_t baud, const CharacterFormat& format,
                             std::size_t requestBytes, std::size_t replyBytes) {
    const auto onLine = lineTime(requestBytes + replyBytes, baud, format) + kTurnaroundAllowance;
    return static_cast<std::uint32_t>(std::chrono::ceil<std::chrono::milliseconds>(onLine).count());
}

std::uint32_t defaultReplyTimeoutMs(std::int32_t baud, const CharacterFormat& format) {
    return replyTimeoutMs(baud, format, kLongestRequestBytes, kLongestReplyBytes);
}

std::uint32_t probeTimeoutMs(std::int32_t baud, const CharacterFormat& format) {
    return replyTimeoutMs(baud, format, kLongestRequestBytes, module::kProbeReplyBytes);
}

}  // namespace zarvel
