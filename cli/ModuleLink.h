#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/ExitStatus.h"
#include "cli/Framing.h"
#include "cli/LinkSettings.h"
#include "cli/PortTarget.h"
#include "codec/FrameCodec.h"
#include "serial/ReplyExchange.h"

namespace zarvel {
class SerialLibrary;
class TickSource;
}  // namespace zarvel

namespace zarvel::cli {

class TrafficLog;

// One module on one port: opens the port at a rate and framing, reads and writes registers with
// the reply exchange, retries requests that got no valid reply, and turns every outcome into a
// value or a Failure with the exit status it stands for. Closes the port when destroyed.
class ModuleLink {
public:
    ModuleLink(SerialLibrary& library, const TickSource& ticks, PortTarget port,
               LinkSettings settings, TrafficLog* log);
    ~ModuleLink();
    ModuleLink(const ModuleLink&) = delete;
    ModuleLink& operator=(const ModuleLink&) = delete;

    const PortTarget& port() const { return port_; }
    const LinkSettings& settings() const { return settings_; }
    void setTimeout(int timeoutMs) { settings_.timeoutMs = timeoutMs; }

    // Opens the port (when not open yet) and sets the line, unless the line is set already (a
    // station probing the same line again: through an RFC 2217 server each setting is a round
    // trip). Failure status 3 with the reason.
    MaybeFailure open(int baud, const Framing& framing);
    void close();

    // Function 03, one register; `what` names it in messages ("serial-baud").
    OrFailure<std::uint16_t> read(std::uint16_t reg, std::string_view what);
    // Function 06; the echo must repeat the register and value.
    MaybeFailure write(std::uint16_t reg, std::uint16_t value, std::string_view what);
    // One request, one try, no retries: the search probe. It gives up at the first-byte
    // deadline of the line (serial/LineTime.h) when nothing has come by then: a probe mostly
    // meets silence, and the next probe should not wait for a reply that could no longer count.
    ReplyExchange::Result tryOnce(const Bytes& request);
    // The failure of a port that stopped working during `action` ("reading serial-baud"): on a
    // serial device server the connection's end in the library's words, with the address;
    // nothing when the library has no words for it (a local port).
    MaybeFailure connectionLost(std::string_view action) const;
    // Waits until the line has been quiet for `quietMs` (bytes that come meanwhile are thrown
    // away): a pause between probes that Ctrl+C ends at once. The serial library's result: 0 or
    // sio::kOk when the line was quiet, sio::kCancelled, or the port's failure.
    int pauseQuietly(std::uint32_t quietMs);

private:
    ReplyExchange::Result transact(const Bytes& request);
    Failure failureOf(const ReplyExchange::Result& result, std::string_view action) const;
    ReplyExchange exchange();

    SerialLibrary& library_;
    const TickSource& ticks_;
    PortTarget port_;
    LinkSettings settings_;
    TrafficLog* log_;
    bool open_ = false;
    std::optional<SerialLine> line_;  // the line the port was set to, while it is open
};

// The message for a port that cannot be opened, by the library's failure value and its words
// (NetworkSerialLibrary's reason, with the address).
Failure openFailure(const PortTarget& port, int libraryResult, const std::string& words = {});

}  // namespace zarvel::cli
