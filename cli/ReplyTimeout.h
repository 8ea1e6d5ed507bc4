#pragma once

#include "cli/Framing.h"

namespace zarvel::cli {

// Added to the line time of a request and its reply: the module's turnaround and the delays of
// USB adapters and the operating system.
inline constexpr int kTurnaroundAllowanceMs = 100;

// The default reply timeout: the time an 8-byte request and the longest reply this program asks
// for (the 15-byte answer to the search probe) take on the line, plus the allowance.
int defaultReplyTimeoutMs(int baud, const Framing& framing);

}  // namespace zarvel::cli
