#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "codec/FrameCodec.h"
#include "module/Replies.h"

namespace zarvel {

class SerialLibrary;
class TickSource;

// One request and its reply on an open port, for callers that want the answer as soon as it is
// complete rather than after line silence: discards stale input, sends the request, collects
// bytes until the reply is as long as its function code and byte count say, and checks station,
// function and CRC. Bytes that cannot start the expected reply (garbage, another station's
// frame) are skipped. Waiting blocks on the port's readiness; no CPU is spent while waiting.
class ReplyExchange {
public:
    enum class Outcome {
        Answer,      // the reply answers the request
        Exception,   // the module answered with an exception reply
        Timeout,     // no complete, valid reply within the timeout
        PortFailed,  // the write or a read failed (device gone); `libraryResult` says how
        Cancelled,   // the wait was cancelled (Ctrl+C)
    };
    struct Result {
        Outcome outcome = Outcome::Timeout;
        Bytes reply;            // the checked reply (Answer, Exception)
        int libraryResult = 0;  // the serial library's failure value (PortFailed)
    };
    // Sees every request that left (a failed write is not shown) and every reply taken, for a
    // traffic log.
    using TrafficObserver = std::function<void(bool sent, const Bytes& frame)>;

    ReplyExchange(SerialLibrary& library, int port, const TickSource& ticks);

    void setTrafficObserver(TrafficObserver observer);

    // For a line that sends back every byte sent (a half-duplex RS-485 adapter or server that
    // hears its own transmission): the request's own bytes are taken off the start of what comes
    // back before the reply is looked for; bytes that begin like the request but break off are
    // kept. Without this a write's echo is indistinguishable from the module's confirmation of it.
    void setLocalEcho(bool on) { localEcho_ = on; }

    // `request` is a sealed frame; the reply must be complete within timeoutMs of the write.
    // With firstByteDeadlineMs (serial/LineTime.h), a wait that has heard nothing since the
    // request ends there as a Timeout: nothing means not one byte besides the request's own echo
    // (with local echo); garbage and other stations' frames are bytes heard, and keep the wait
    // going to timeoutMs.
    // A request that is no read or write of the module fails as PortFailed with kBadParameter.
    Result transact(const Bytes& request, std::uint32_t timeoutMs,
                    std::optional<std::uint32_t> firstByteDeadlineMs = std::nullopt);

    // Reads away whatever arrives until the line has been quiet for quietMs, or limitMs have
    // passed. For after a timeout: a reply that comes late would otherwise pass for the answer
    // to the next request whenever both read one register. sio::kOk, or the library's failure
    // value (sio::kCancelled after a Ctrl+C).
    int waitForQuiet(std::uint32_t quietMs, std::uint32_t limitMs);

private:
    Result send(const Bytes& request);
    Result collect(const module::Expectation& expected, const Bytes& request,
                   std::uint32_t timeoutMs, std::optional<std::uint32_t> firstByteDeadlineMs);

    SerialLibrary& library_;
    int port_;
    const TickSource& ticks_;
    TrafficObserver observer_;
    bool localEcho_ = false;
};

}  // namespace zarvel
