#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "serial/Framing.h"

// How long bytes take on the serial line, and the reply timeout that follows from it.
namespace zarvel {

// One formula underlies every line time: `bits` take bits / baud seconds, and a character takes
// bitsPerCharacter (serial/Framing.h) bits. The helpers give it rounded up to whole microseconds or
// unrounded in milliseconds; a caller that times in other units rounds one of these on top (the
// simulator's whole milliseconds, the port's write timeouts).

// The time `bytes` characters take on the line at `baud`, rounded up to whole microseconds.
std::chrono::microseconds lineTime(std::size_t bytes, std::int32_t baud, const Framing& framing);

// The time `bits` take on the line at `baud` in milliseconds, unrounded: bits / baud x 1000,
// computed in that order. 0 for a rate of 0 or below.
double bitsTimeMsUnrounded(std::uint64_t bits, std::int32_t baud);

// The time `bytes` characters take in milliseconds, unrounded: bitsTimeMsUnrounded of bytes x bits
// per character (the window's search timing is specified on these values).
double lineTimeMsUnrounded(std::size_t bytes, std::int32_t baud, const Framing& framing);

// The longest reply a Modbus-RTU station sends: a read answer of 125 registers (station,
// function, byte count, 250 data bytes, CRC).
inline constexpr std::size_t kLongestReplyBytes = 255;
// The longest request the command line sends: a read or a single write.
inline constexpr std::size_t kLongestRequestBytes = 8;
// The time the far end and the adapters in between may add to an exchange: the module's own
// turnaround and a USB adapter's latency timer in each direction.
inline constexpr std::chrono::milliseconds kTurnaroundAllowance{50};
// What a serial device server between the program and the line adds to an exchange: the request
// and the reply each cross the network and the server, which gathers the line's bytes for a few
// character times (up to 20 ms) before it sends them on. Added to the reply timeouts of a port on
// such a server, unless the user gave the timeout.
inline constexpr std::chrono::milliseconds kNetworkRoundTripAllowance{50};

// The time to wait for a reply once the request was handed to the port. The port's write returns
// as soon as the driver holds the request, so the wait covers the request on the line too:
//   timeout = line time of (requestBytes + replyBytes) characters + kTurnaroundAllowance,
// rounded up to whole milliseconds.
std::uint32_t replyTimeoutMs(std::int32_t baud, const Framing& framing, std::size_t requestBytes,
                             std::size_t replyBytes);

// The command line's default reply timeout: the longest request and the longest reply,
//   line time of (8 + 255) characters + 50 ms;
// at 9600 baud 8N1 that is 274 + 50 = 324 ms, at 115200 baud 23 + 50 = 73 ms.
std::uint32_t defaultReplyTimeoutMs(std::int32_t baud, const Framing& framing);

// The reply timeout of one search probe of the command line: the probe (a read request) and its
// answer (module::kProbeReplyBytes) on the line plus the allowance; 24 + 50 = 74 ms at 9600 8N1.
std::uint32_t probeTimeoutMs(std::int32_t baud, const Framing& framing);

// The moment a wait that has heard nothing since the request may give up: a reply whose first
// byte has not come by then cannot be whole within timeoutMs, since even the shortest one (an
// exception reply, module::kExceptionReplyBytes) still needs its other bytes on the line:
//   deadline = timeoutMs - line time of (5 - 1) characters,
// rounded up to whole milliseconds, and 0 when the timeout is shorter than that. A station's
// probe at 300 baud 8N1 (550 ms) gives up at 550 - 133.33 = 417 ms; find's probe at 9600 8N1
// (74 ms) at 74 - 4.17 = 70 ms.
std::uint32_t firstByteDeadlineMs(std::uint32_t timeoutMs, std::int32_t baud,
                                  const Framing& framing);

}  // namespace zarvel
