#include "cli/ModuleLink.h"

#include <cstdio>

#include "cli/TrafficLog.h"
#include "module/Replies.h"
#include "module/Requests.h"
#include "platform/PortPaths.h"
#include "platform/SerialLibrary.h"
#include "serial/LineTime.h"

namespace zarvel::cli {

namespace {

// How long, in reply timeouts, the line may keep bringing bytes after a timeout before the next
// request leaves anyway: a line that never falls quiet must not hold the program.
constexpr std::uint32_t kLateReplyDrainTimeouts = 4;

// The library's number for the port: its COM number, or for a device or address given with -p a
// number beyond the COM range (each port has a library of its own, so it cannot collide).
int libraryPortOf(const PortTarget& port) {
    return port.isComNumber() ? port.com : kHighestPortNumber + 1;
}

std::string exceptionText(std::uint8_t code) {
    static constexpr const char* kMeaning[] = {nullptr, "illegal function", "illegal data address",
                                               "illegal data value", "device failure"};
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", code);
    std::string text = std::string("exception ") + hex;
    if (code < std::size(kMeaning) && kMeaning[code])
        text += std::string(" (") + kMeaning[code] + ")";
    return text;
}

// The library's words about a port named as it was given: they begin with the address, which is
// the port's name when the address was given with -p.
std::string wordsAbout(const PortTarget& port, const std::string& words) {
    return words.starts_with(port.name + ": ") ? words : port.name + ": " + words;
}

}  // namespace

Failure openFailure(const PortTarget& port, int libraryResult, const std::string& words) {
    const std::string where = port.nameAndDevice();
    // Refused, unreachable, not resolved, timed out, declined: the server's port cannot be had.
    if (port.isNetwork() && !words.empty() && libraryResult != sio::kCancelled) {
        return {ExitStatus::PortUnavailable, wordsAbout(port, words)};
    }
    switch (libraryResult) {
        case sio::kPortBusy:
            return {ExitStatus::PortUnavailable,
                    where + " is " + sio::openFailureWords(libraryResult)};
        case sio::kNoPermission:
            return {ExitStatus::PortUnavailable,
                    where + ": no permission to open it; join the dialout group (" +
                        sio::kJoinDialoutWords + ")"};
        case sio::kBadPort:
            return {ExitStatus::PortUnavailable, where + " is absent: no such terminal device"};
        default:
            return {ExitStatus::PortUnavailable,
                    where + " " + sio::openFailureWords(libraryResult)};
    }
}

ModuleLink::ModuleLink(SerialLibrary& library, const TickSource& ticks, PortTarget port,
                       LinkSettings settings, TrafficLog* log)
    : library_(library), ticks_(ticks), port_(std::move(port)), settings_(settings), log_(log) {}

ModuleLink::~ModuleLink() { close(); }

MaybeFailure ModuleLink::open(int baud, const Framing& framing) {
    const int port = libraryPortOf(port_);
    if (!open_) {
        int result = sio::kBadPort;
        if (port_.isComNumber()) {
            result = library_.sio_open(port);
        } else if (port_.address) {
            result = library_.openAddress(port, *port_.address);
        } else {
            result = library_.openDevice(port, port_.name);
        }
        if (result != sio::kOk) {
            library_.sio_close(port);
            return openFailure(port_, result, library_.failureWords(port));
        }
        open_ = true;
    }
    if (line_ == SerialLine{baud, framing}) return std::nullopt;
    const auto code = sio::baudCodeOf(baud);
    if (!code) {
        return Failure{ExitStatus::Failed, port_.name + ": the serial library cannot make " +
                                               std::to_string(baud) + " baud"};
    }
    const int result = library_.sio_ioctl(port, *code, framing.modeCode());
    // An RFC 2217 server that does not confirm a setting: the port cannot be had at that setting.
    if (result == sio::kBadParameter && port_.isNetwork()) {
        if (const std::string words = library_.failureWords(port); !words.empty())
            return Failure{ExitStatus::PortUnavailable, wordsAbout(port_, words)};
    }
    if (result != sio::kOk && port_.isNetwork()) {
        if (auto lost = connectionLost("setting " + std::to_string(baud) + " " + framing.text()))
            return lost;
    }
    if (result != sio::kOk) {
        return Failure{ExitStatus::Failed, port_.name + ": cannot set " + std::to_string(baud) +
                                               " " + framing.text() + ": " +
                                               sio::resultText(result)};
    }
    line_ = SerialLine{baud, framing};
    return std::nullopt;
}

void ModuleLink::close() {
    if (!open_) return;
    library_.sio_close(libraryPortOf(port_));
    open_ = false;
    line_.reset();
}

ReplyExchange ModuleLink::exchange() {
    ReplyExchange exchange(library_, libraryPortOf(port_), ticks_);
    exchange.setLocalEcho(settings_.localEcho);
    if (log_) {
        exchange.setTrafficObserver(
            [this](bool sent, const Bytes& frame) { log_->frame(port_.name, sent, frame); });
    }
    return exchange;
}

ReplyExchange::Result ModuleLink::tryOnce(const Bytes& request) {
    const auto timeout = static_cast<std::uint32_t>(settings_.timeoutMs);
    std::optional<std::uint32_t> deadline;
    if (line_) deadline = firstByteDeadlineMs(timeout, line_->baud, line_->framing);
    return exchange().transact(request, timeout, deadline);
}

MaybeFailure ModuleLink::connectionLost(std::string_view action) const {
    if (!port_.isNetwork()) return std::nullopt;
    const std::string words = library_.failureWords(libraryPortOf(port_));
    if (words.empty()) return std::nullopt;
    const std::string said =
        words.starts_with(port_.name + ": ") ? words.substr(port_.name.size() + 2) : words;
    return Failure{ExitStatus::Failed, port_.name + ": " + std::string(action) + ": " + said};
}

int ModuleLink::pauseQuietly(std::uint32_t quietMs) {
    ReplyExchange quiet(library_, libraryPortOf(port_), ticks_);
    return quiet.waitForQuiet(quietMs, kLateReplyDrainTimeouts * quietMs);
}

ReplyExchange::Result ModuleLink::transact(const Bytes& request) {
    ReplyExchange::Result result;
    for (int attempt = 0; attempt <= settings_.retries; ++attempt) {
        // Each try waits its whole timeout, silent or not: an adapter or a serial device server
        // may pass a reply on in one piece, so it can come after the first-byte deadline and
        // still in time, and a get or set that succeeds must not fail for an earlier end.
        result = exchange().transact(request, static_cast<std::uint32_t>(settings_.timeoutMs));
        if (result.outcome != ReplyExchange::Outcome::Timeout) break;
        // The module may still answer, late. Before the next request leaves (a retry, or the
        // next setting), the line must fall quiet for a whole timeout, so that a late answer to
        // this request is thrown away instead of being taken for the answer to that one.
        const auto timeout = static_cast<std::uint32_t>(settings_.timeoutMs);
        ReplyExchange drain(library_, libraryPortOf(port_), ticks_);
        if (drain.waitForQuiet(timeout, kLateReplyDrainTimeouts * timeout) == sio::kCancelled) {
            result.outcome = ReplyExchange::Outcome::Cancelled;
            break;
        }
    }
    return result;
}

Failure ModuleLink::failureOf(const ReplyExchange::Result& result, std::string_view action) const {
    using Outcome = ReplyExchange::Outcome;
    const std::string what = port_.name + ": " + std::string(action);
    switch (result.outcome) {
        case Outcome::Timeout: {
            const int tries = settings_.retries + 1;
            return {ExitStatus::NoReply,
                    what + ": no reply within " + std::to_string(settings_.timeoutMs) + " ms" +
                        (tries > 1 ? " (" + std::to_string(tries) + " tries)" : "")};
        }
        case Outcome::Exception:
            return {ExitStatus::ExceptionReply,
                    what + ": the module answered with " +
                        exceptionText(module::exceptionCode(result.reply))};
        case Outcome::Cancelled:
            return {ExitStatus::Interrupted, what + ": interrupted"};
        case Outcome::PortFailed:
            if (auto lost = connectionLost(action)) return *lost;
            return {ExitStatus::Failed, what + ": the port failed (" +
                                            sio::resultText(result.libraryResult) +
                                            "); was the device removed?"};
        case Outcome::Answer:
            break;
    }
    return {ExitStatus::Failed, what + ": unexpected reply"};
}

OrFailure<std::uint16_t> ModuleLink::read(std::uint16_t reg, std::string_view what) {
    const auto station = static_cast<std::uint8_t>(settings_.station);
    const auto result = transact(module::readRequest(station, reg, 1));
    const std::string action = "reading " + std::string(what);
    if (result.outcome != ReplyExchange::Outcome::Answer) return failureOf(result, action);
    const auto value = module::answerRegister(result.reply, 0);
    if (!value) {
        return Failure{ExitStatus::Failed,
                       port_.name + ": " + action + ": the reply holds no value"};
    }
    return *value;
}

MaybeFailure ModuleLink::write(std::uint16_t reg, std::uint16_t value, std::string_view what) {
    const auto station = static_cast<std::uint8_t>(settings_.station);
    const Bytes request = module::writeRequest(station, reg, value);
    const auto result = transact(request);
    const std::string action = "writing " + std::string(what);
    if (result.outcome != ReplyExchange::Outcome::Answer) return failureOf(result, action);
    // The module echoes the request; an echo of another value means the write was not taken.
    if (module::echoedValue(result.reply) != value) {
        return Failure{ExitStatus::Failed, port_.name + ": " + action +
                                               ": the module's echo differs from the request (" +
                                               GetHEXString(result.reply) + ")"};
    }
    return std::nullopt;
}

}  // namespace zarvel::cli
