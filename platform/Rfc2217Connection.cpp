#include "platform/Rfc2217Connection.h"

#include "platform/SerialLibrary.h"

namespace zarvel {

namespace {

using T = TelnetChannel;

// SET-CONTROL values: flow control, DTR and RTS.
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kControlNoFlow = 1;
constexpr std::uint8_t kControlSoftwareFlow = 2;
constexpr std::uint8_t kControlHardwareFlow = 3;
constexpr std::uint8_t kControlDtrOn = 8;
constexpr std::uint8_t kControlDtrOff = 9;
constexpr std::uint8_t kControlRtsOn = 11;
constexpr std::uint8_t kControlRtsOff = 12;

// The SET-PARITY value of a sio::knownMode's parity.
std::uint8_t comPortParity(int mode) {
    switch (mode & sio::kParityMask) {
        case sio::kParityOdd:
            return T::kParityOdd;
        case sio::kParityEven:
            return T::kParityEven;
        case sio::kParityMark:
            return T::kParityMark;
        case sio::kParitySpace:
            return T::kParitySpace;
        default:  // sio::kParityNone, the one other parity a known mode holds
            return T::kParityNone;
    }
}

}  // namespace

int Rfc2217Connection::start(ServerSocket socket, Cancels cancels, std::int32_t confirmTimeoutMs,
                             std::unique_ptr<ServerConnection>& connection,
                             NetworkFailure& failure) {
    std::unique_ptr<Rfc2217Connection> started(
        new Rfc2217Connection(std::move(socket), cancels, confirmTimeoutMs));
    const int negotiated = started->negotiate(failure);
    if (negotiated == sio::kOk) connection = std::move(started);
    return negotiated;
}

int Rfc2217Connection::negotiate(NetworkFailure& failure) {
    const auto requests = telnet_.openingRequests();
    if (sendAll(requests, deadlineAfter(confirmTimeoutMs_)) != static_cast<int>(requests.size())) {
        failure = {NetworkFailure::Kind::ConnectionLost,
                   "the server took no Telnet negotiation (connection lost)"};
        return sio::kUnreachable;
    }
    const Deadline deadline = deadlineAfter(confirmTimeoutMs_);
    while (!telnet_.comPortAccepted()) {
        if (telnet_.comPortRefused()) {
            failure = {NetworkFailure::Kind::ComPortDeclined,
                       "the server declined RFC 2217 com port control"};
            return sio::kUnreachable;
        }
        const Wait waited = socket().waitReadable(cancels(), deadline);
        if (waited == Wait::Cancelled) return sio::kCancelled;
        if (waited != Wait::Ready) {
            failure = {NetworkFailure::Kind::NegotiationTimedOut,
                       "the server did not answer the RFC 2217 negotiation within " +
                           durationText(confirmTimeoutMs_)};
            return sio::kUnreachable;
        }
        receive(kLongestReceive);
        if (lost()) {
            failure = {NetworkFailure::Kind::ConnectionLost,
                       "the server closed the connection during the RFC 2217 negotiation"};
            return sio::kUnreachable;
        }
    }
    return sio::kOk;
}

int Rfc2217Connection::setLine(std::int32_t rate, int mode, std::int32_t writeTimeoutMs,
                               NetworkFailure& failure) {
    const struct {
        std::uint8_t command;
        std::uint32_t value;
        int width;
        const char* what;
    } settings[] = {{T::kSetBaudRate, static_cast<std::uint32_t>(rate), 4, "rate"},
                    {T::kSetDataSize, static_cast<std::uint32_t>(5 + (mode & sio::kDataBitsMask)),
                     1, "data size"},
                    {T::kSetParity, comPortParity(mode), 1, "parity"},
                    {T::kSetStopSize,
                     (mode & sio::kStopBitsMask) == sio::kStopBits2 ? T::kStopSize2 : T::kStopSize1,
                     1, "stop size"}};
    for (const auto& s : settings) {
        if (const int r =
                confirmSetting(s.command, s.value, s.width, s.what, writeTimeoutMs, failure);
            r != sio::kOk) {
            return r;
        }
    }
    return sio::kOk;
}

int Rfc2217Connection::confirmSetting(std::uint8_t command, std::uint32_t value, int width,
                                      const char* what, std::int32_t writeTimeoutMs,
                                      NetworkFailure& failure) {
    telnet_.forgetConfirmation(command);
    if (const int sent = sendCommand(T::comPortCommand(command, value, width), writeTimeoutMs);
        sent != sio::kOk) {
        return sent;
    }
    const Deadline deadline = deadlineAfter(confirmTimeoutMs_);
    while (!telnet_.confirmation(command)) {
        const Wait waited = socket().waitReadable(cancels(), deadline);
        if (waited == Wait::Cancelled) return sio::kCancelled;
        if (waited != Wait::Ready) {
            failure = {NetworkFailure::Kind::SettingNotConfirmed,
                       std::string("the server did not confirm the ") + what + " " +
                           std::to_string(value) + " within " + durationText(confirmTimeoutMs_)};
            return sio::kBadParameter;
        }
        receive(kLongestReceive);
        if (lost()) return sio::kBadPort;
    }
    const std::uint32_t confirmed = *telnet_.confirmation(command);
    if (confirmed != value) {
        failure = {NetworkFailure::Kind::SettingNotConfirmed,
                   std::string("the server set the ") + what + " " + std::to_string(confirmed) +
                       " instead of " + std::to_string(value)};
        return sio::kBadParameter;
    }
    return sio::kOk;
}

int Rfc2217Connection::setFlowControl(int mode, std::int32_t writeTimeoutMs) {
    const std::uint8_t control = (mode & sio::kFlowHardware)   ? kControlHardwareFlow
                                 : (mode & sio::kFlowSoftware) ? kControlSoftwareFlow
                                                               : kControlNoFlow;
    return sendCommand(T::comPortCommand(kSetControl, control, 1), writeTimeoutMs);
}

// Control lines are asked for and not confirmed: servers in front of some devices never answer
// them.
int Rfc2217Connection::setDtr(bool on, std::int32_t writeTimeoutMs) {
    return sendCommand(T::comPortCommand(kSetControl, on ? kControlDtrOn : kControlDtrOff, 1),
                       writeTimeoutMs);
}

int Rfc2217Connection::setRts(bool on, std::int32_t writeTimeoutMs) {
    return sendCommand(T::comPortCommand(kSetControl, on ? kControlRtsOn : kControlRtsOff, 1),
                       writeTimeoutMs);
}

int Rfc2217Connection::write(const std::uint8_t* data, std::size_t count, std::int32_t timeoutMs) {
    const int sent = sendAll(T::escape(data, count), deadlineAfter(timeoutMs));
    if (sent <= 0) return sent;
    // The line's bytes whose escaped form went out. A doubled 0xFF cut in the middle counts as
    // sent, its second half owed: a lone IAC would make the server read the next byte as a command.
    int taken = 0;
    for (std::size_t i = 0, at = 0; i < count; ++i) {
        at += data[i] == T::kIac ? 2 : 1;
        if (at == static_cast<std::size_t>(sent) + 1 && data[i] == T::kIac) {
            outbox_.push_back(T::kIac);
            ++taken;
        }
        if (at > static_cast<std::size_t>(sent)) break;
        ++taken;
    }
    return taken;
}

void Rfc2217Connection::purgeServerInput(std::int32_t writeTimeoutMs) {
    if (lost()) return;
    // As every command: whole, or its rest owed ahead of anything else.
    sendCommand(T::comPortCommand(T::kPurgeData, T::kPurgeReceiveBuffer, 1), writeTimeoutMs);
}

// Sends one com port command whole within the write timeout.
int Rfc2217Connection::sendCommand(const std::vector<std::uint8_t>& command,
                                   std::int32_t writeTimeoutMs) {
    const int sent = sendAll(command, deadlineAfter(writeTimeoutMs));
    if (lost()) return sio::kBadPort;
    // A command cut short would break the Telnet stream: its rest goes out before anything else.
    if (sent > 0 && sent < static_cast<int>(command.size())) {
        outbox_.insert(outbox_.end(), command.begin() + sent, command.end());
    }
    return sent == static_cast<int>(command.size()) ? sio::kOk : sio::kWriteTimeout;
}

// Sends the bytes as they are (already escaped), what is owed from before going first so that the
// stream keeps its order: the count of `bytes` sent, or sio::kWriteTimeout when none went by the
// deadline, or sio::kBadPort when the connection is gone.
int Rfc2217Connection::sendAll(const std::vector<std::uint8_t>& bytes, Deadline deadline) {
    for (flushOutbox(); !outbox_.empty(); flushOutbox()) {
        if (lost()) return sio::kBadPort;
        if (socket().waitWritable(deadline) != Wait::Ready) return sio::kWriteTimeout;
    }
    return socket().send(bytes.data(), bytes.size(), deadline);
}

void Rfc2217Connection::flushOutbox() {
    while (!outbox_.empty()) {
        const std::size_t n = socket().sendNow(outbox_.data(), outbox_.size());
        if (n == 0) return;  // full now, or gone; the rest goes with the next send or read
        outbox_.erase(outbox_.begin(), outbox_.begin() + static_cast<long>(n));
    }
}

void Rfc2217Connection::take(const std::uint8_t* bytes, std::size_t count,
                             std::vector<std::uint8_t>& line) {
    telnet_.receive(bytes, count, line);
    const auto replies = telnet_.takeReplies();
    // Whole answers only, so the stream stays well-formed.
    if (outbox_.size() + replies.size() <= kLongestOutbox) {
        outbox_.insert(outbox_.end(), replies.begin(), replies.end());
    }
    flushOutbox();
}

}  // namespace zarvel
