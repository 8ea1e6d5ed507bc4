/*
 * Derives each reply timeout from -t or from the line's default time, and adds the network
 * round-trip allowance for a port on a serial device server only when -t was not given.
 */
#include "cli/LinkSettings.h"

#include "cli/GlobalOptions.h"
#include "serial/LineTime.h"

namespace zarvel::cli {

namespace {

int networkAllowanceMs(const PortTarget& port) {
    // Zero for a local port, so the defaults below are unchanged for it.
    return port.isNetwork() ? int(kNetworkRoundTripAllowance.count()) : 0;
}

}  // namespace

LinkSettings linkSettings(const GlobalOptions& options, const PortTarget& port) {
    return {options.station, replyTimeoutMs(options, port), options.retries, options.localEcho};
}

int replyTimeoutMs(const GlobalOptions& options) {
    // No port is known here, so no network allowance is added, even for a network port.
    return options.timeoutMs.value_or(int(defaultReplyTimeoutMs(options.baud, options.framing)));
}

int replyTimeoutMs(const GlobalOptions& options, const PortTarget& port) {
    return replyTimeoutMs(options, port, {options.baud, options.framing});
}

int replyTimeoutMs(const GlobalOptions& options, const PortTarget& port, const SerialLine& line) {
    // -t is taken as given: no network allowance is added to it.
    if (options.timeoutMs) return *options.timeoutMs;
    return int(defaultReplyTimeoutMs(line.baud, line.framing)) + networkAllowanceMs(port);
}

int sweepTimeoutMs(std::optional<int> timeoutMs, int baud, const Framing& framing,
                   const PortTarget& port, std::size_t answerBytes) {
    if (timeoutMs) return *timeoutMs;
    return int(zarvel::replyTimeoutMs(baud, framing, kLongestRequestBytes, answerBytes)) +
           networkAllowanceMs(port);
}

}  // namespace zarvel::cli
