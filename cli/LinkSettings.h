#pragma once

#include <cstddef>
#include <optional>

#include "cli/PortTarget.h"
#include "cli/SerialLine.h"
#include "module/Replies.h"

// How every command and the station talk on a port: the link's settings and every timeout, built
// here alone from the command line (--station, --retries, --local-echo, -t) and the port. A port
// on a serial device server waits serial/LineTime.h's kNetworkRoundTripAllowance longer for each
// reply, unless -t gave the timeout.
namespace zarvel::cli {

struct GlobalOptions;

// How requests go out and replies are waited for on one port.
struct LinkSettings {
    int station = 0;
    int timeoutMs = 0;
    int retries = 1;  // further tries after a request that got no valid reply
    // The line sends back every byte sent: each request's own bytes are taken off the start of what
    // comes back before the reply is looked for.
    bool localEcho = false;
};

// The link settings of every command and the station on `port`: --station, --retries,
// --local-echo, and the reply timeout at -b, --parity and --stop-bits.
LinkSettings linkSettings(const GlobalOptions& options, const PortTarget& port);

// The reply timeout of every command but find: -t, or the default for the rate and framing
// (serial/LineTime.h: the line time of the longest request and the longest Modbus reply plus
// the turnaround allowance).
int replyTimeoutMs(const GlobalOptions& options);

// The same for one port: a port on a serial device server gets kNetworkRoundTripAllowance more,
// unless -t gave the timeout.
int replyTimeoutMs(const GlobalOptions& options, const PortTarget& port);

// The same at another line than -b, --parity and --stop-bits: the line a station found a module
// at, the factory line after a communication reset.
int replyTimeoutMs(const GlobalOptions& options, const PortTarget& port, const SerialLine& line);

// A probe's reply timeout on one port: `timeoutMs` (-t) when given, otherwise the time the request
// and its `answerBytes`-byte answer take on the line plus the turnaround allowance (for find's
// search probe serial/LineTime's probe timeout), plus the round-trip allowance on a port on a
// serial device server.
int sweepTimeoutMs(std::optional<int> timeoutMs, int baud, const Framing& framing,
                   const PortTarget& port, std::size_t answerBytes = module::kProbeReplyBytes);

}  // namespace zarvel::cli
