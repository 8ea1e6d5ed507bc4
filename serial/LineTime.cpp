/*
 * Converts character counts into time on the line and builds reply timeouts from that time.
 * lineTime rounds up to whole microseconds with integer math. replyTimeoutMs adds the turnaround
 * allowance to lineTime and rounds up to milliseconds; the default and probe timeouts feed it
 * fixed byte counts. firstByteDeadlineMs subtracts the time of the shortest reply's remaining
 * bytes from a timeout.
 */
#include "serial/LineTime.h"

#include "module/Replies.h"

namespace zarvel {

std::chrono::microseconds lineTime(std::size_t bytes, std::int32_t baud, const Framing& framing) {
    // A rate of 0 or below gives no line time instead of dividing by zero, so replyTimeoutMs then
    // yields only the allowance.
    if (baud <= 0) return std::chrono::microseconds::zero();
    // Whole numbers throughout so that exact cases stay exact (10 characters at 9600: 10417 us).
    const std::uint64_t bits = bytes * static_cast<std::uint64_t>(bitsPerCharacter(framing));
    const auto rate = static_cast<std::uint64_t>(baud);
    // Ceiling division: 1 character of 10 bits at 115200 gives (10,000,000 + 115199) / 115200 = 87
    // us.
    return std::chrono::microseconds((bits * 1'000'000 + rate - 1) / rate);
}

double bitsTimeMsUnrounded(std::uint64_t bits, std::int32_t baud) {
    if (baud <= 0) return 0.0;
    return static_cast<double>(bits) / baud * 1000.0;
}

double lineTimeMsUnrounded(std::size_t bytes, std::int32_t baud, const Framing& framing) {
    return bitsTimeMsUnrounded(bytes * static_cast<std::uint64_t>(bitsPerCharacter(framing)), baud);
}

std::uint32_t replyTimeoutMs(std::int32_t baud, const Framing& framing, std::size_t requestBytes,
                             std::size_t replyBytes) {
    const auto onLine = lineTime(requestBytes + replyBytes, baud, framing) + kTurnaroundAllowance;
    // 263 characters at 9600 8N1 are 273958 us; adding 50 ms and rounding up gives 324.
    return static_cast<std::uint32_t>(std::chrono::ceil<std::chrono::milliseconds>(onLine).count());
}

std::uint32_t defaultReplyTimeoutMs(std::int32_t baud, const Framing& framing) {
    return replyTimeoutMs(baud, framing, kLongestRequestBytes, kLongestReplyBytes);
}

std::uint32_t probeTimeoutMs(std::int32_t baud, const Framing& framing) {
    return replyTimeoutMs(baud, framing, kLongestRequestBytes, module::kProbeReplyBytes);
}

std::uint32_t firstByteDeadlineMs(std::uint32_t timeoutMs, std::int32_t baud,
                                  const Framing& framing) {
    const auto rest = lineTime(module::kExceptionReplyBytes - 1, baud, framing);
    const auto deadline = std::chrono::milliseconds(timeoutMs) - rest;
    // Returns 0 before the cast whenever the remaining bytes outlast the timeout, such as 3 ms at
    // 9600 against 4167 us.
    if (deadline <= std::chrono::microseconds::zero()) return 0;
    return static_cast<std::uint32_t>(
        std::chrono::ceil<std::chrono::milliseconds>(deadline).count());
}

}  // namespace zarvel
