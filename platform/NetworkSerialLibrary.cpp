#include "platform/NetworkSerialLibrary.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace zarvel {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineAfter(std::int32_t ms) {
    return Clock::now() + std::chrono::milliseconds(ms);
}

// The time left until a deadline, for ppoll; zero once it has passed.
timespec timeLeft(Clock::time_point deadline) {
    using namespace std::chrono;
    const auto left =
        std::max(duration_cast<nanoseconds>(deadline - Clock::now()), nanoseconds::zero());
    const auto whole = duration_cast<seconds>(left);
    return timespec{static_cast<time_t>(whole.count()), static_cast<long>((left - whole).count())};
}

// What a wait on one descriptor ended with.
enum class Wait { Ready, TimedOut, Cancelled, Failed };

// Waits until `fd` reports one of `events` (or a hang-up or error), the deadline passes or waits
// are cancelled. A deadline already passed ends the wait even when the descriptor is ready: a
// server that never stops sending cannot keep a caller's loop going.
Wait waitFor(int fd, short events, int cancelFd, Clock::time_point deadline) {
    for (;;) {
        if (Clock::now() >= deadline) return Wait::TimedOut;
        pollfd entries[] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
        const timespec wait = timeLeft(deadline);
        const int ready = ppoll(entries, cancelFd >= 0 ? 2 : 1, &wait, nullptr);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Wait::Failed;
        if (cancelFd >= 0 && entries[1].revents != 0) return Wait::Cancelled;
        if (entries[0].revents != 0) return Wait::Ready;
        if (ready == 0) return Wait::TimedOut;
    }
}

std::string seconds(std::int32_t ms) {
    const std::int32_t whole = ms / 1000;
    return ms % 1000 == 0 ? std::to_string(whole) + " s" : std::to_string(ms) + " ms";
}

// A name resolution on a thread of its own: getaddrinfo cannot be interrupted or bounded, so the
// caller waits for it only so long and then leaves it to finish alone. Whoever holds it last
// frees the answer.
struct Resolution {
    std::mutex lock;
    int status = EAI_AGAIN;
    addrinfo* answer = nullptr;
    int doneFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    ~Resolution() {
        if (answer) freeaddrinfo(answer);
        if (doneFd >= 0) ::close(doneFd);
    }
};

std::shared_ptr<Resolution> startResolving(const NetworkAddress& address) {
    auto resolution = std::make_shared<Resolution>();
    std::thread([resolution, host = address.host, service = std::to_string(address.port)] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* answer = nullptr;
        const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &answer);
        const std::lock_guard guard(resolution->lock);
        resolution->status = status;
        resolution->answer = answer;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(resolution->doneFd, &one, sizeof one);
    }).detach();
    return resolution;
}

NetworkFailure::Kind connectFailureKind(int error) {
    switch (error) {
        case ECONNREFUSED:
            return NetworkFailure::Kind::Refused;
        case ENETUNREACH:
        case EHOSTUNREACH:
        case EADDRNOTAVAIL:
            return NetworkFailure::Kind::Unreachable;
        case ETIMEDOUT:
            return NetworkFailure::Kind::TimedOut;
        default:
            return NetworkFailure::Kind::SystemError;
    }
}

std::string connectFailureWords(int error) {
    switch (error) {
        case ECONNREFUSED:
            return "connection refused";
        case ENETUNREACH:
        case EHOSTUNREACH:
            return "host unreachable";
        default:
            return std::strerror(error);
    }
}

std::string connectionEndWords(int error) {
    switch (error) {
        case ECONNRESET:
        case EPIPE:
            return "the server reset the connection";
        case ETIMEDOUT:
            return "the connection timed out";
        default:
            return std::string("the connection failed: ") + std::strerror(error);
    }
}

// The library's result for a failure kind of opening.
int openResult(NetworkFailure::Kind kind) {
    return kind == NetworkFailure::Kind::SystemError ? sio::kSystemError : sio::kUnreachable;
}

void setSocketOptions(int fd) {
    // Modbus frames are small and each waits for its answer: no coalescing delay.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool modeToComPort(int mode, std::uint8_t& dataSize, std::uint8_t& parity, std::uint8_t& stop) {
    dataSize = static_cast<std::uint8_t>(5 + (mode & sio::kDataBitsMask));
    stop = (mode & sio::kStopBitsMask) == sio::kStopBits2 ? TelnetChannel::kStopSize2
                                                          : TelnetChannel::kStopSize1;
    switch (mode & sio::kParityMask) {
        case sio::kParityNone:
            parity = TelnetChannel::kParityNone;
            return true;
        case sio::kParityOdd:
            parity = TelnetChannel::kParityOdd;
            return true;
        case sio::kParityEven:
            parity = TelnetChannel::kParityEven;
            return true;
        case sio::kParityMark:
            parity = TelnetChannel::kParityMark;
            return true;
        case sio::kParitySpace:
            parity = TelnetChannel::kParitySpace;
            return true;
        default:
            return false;
    }
}

// SET-CONTROL values: flow control, DTR and RTS.
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kControlNoFlow = 1;
constexpr std::uint8_t kControlSoftwareFlow = 2;
constexpr std::uint8_t kControlHardwareFlow = 3;
constexpr std::uint8_t kControlDtrOn = 8;
constexpr std::uint8_t kControlDtrOff = 9;
constexpr std::uint8_t kControlRtsOn = 11;
constexpr std::uint8_t kControlRtsOff = 12;

}  // namespace

NetworkSerialLibrary::NetworkSerialLibrary(Options options)
    : options_(options), cancelFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

NetworkSerialLibrary::~NetworkSerialLibrary() {
    for (const auto& [port, open] : ports_) ::close(open.fd);
    if (cancelFd_ >= 0) ::close(cancelFd_);
}

NetworkSerialLibrary::OpenPort* NetworkSerialLibrary::find(int port) {
    const std::lock_guard lock(portsLock_);
    const auto it = ports_.find(port);
    return it == ports_.end() ? nullptr : &it->second;
}

// Notes how the port's connection ended and answers as for a device gone.
int NetworkSerialLibrary::lostConnection(int port, const OpenPort& open) {
    fail(port, NetworkFailure::Kind::ConnectionLost,
         open.address.text() + ": connection lost: " + open.lostWords);
    return sio::kBadPort;
}

void NetworkSerialLibrary::fail(int port, NetworkFailure::Kind kind, const std::string& words) {
    const std::lock_guard lock(portsLock_);
    failures_[port] = NetworkFailure{kind, words};
}

NetworkFailure NetworkSerialLibrary::lastFailure(int port) {
    const std::lock_guard lock(portsLock_);
    const auto it = failures_.find(port);
    return it == failures_.end() ? NetworkFailure{} : it->second;
}

std::optional<NetworkAddress> NetworkSerialLibrary::addressOf(int port) {
    const OpenPort* open = find(port);
    return open ? std::optional(open->address) : std::nullopt;
}

int NetworkSerialLibrary::sio_open(int port) {
    if (find(port)) return sio::kPortBusy;
    const auto address = networkAddressForPort(port);
    if (!address) {
        fail(port, NetworkFailure::Kind::NoAddress,
             "COM" + std::to_string(port) + " holds no network address");
        return sio::kBadPort;
    }
    return openAddress(port, *address);
}

int NetworkSerialLibrary::openAddress(int port, const NetworkAddress& address) {
    if (find(port)) return sio::kPortBusy;
    fail(port, NetworkFailure::Kind::None, "");
    NetworkFailure failure;
    int fd = -1;
    if (const int connected = connectTo(address, fd, failure); connected != sio::kOk) {
        if (connected != sio::kCancelled)
            fail(port, failure.kind, address.text() + ": " + failure.words);
        return connected;
    }
    OpenPort open;
    open.fd = fd;
    open.address = address;
    if (isRfc2217(open)) {
        if (const int negotiated = negotiateComPort(open, failure); negotiated != sio::kOk) {
            ::close(fd);
            if (negotiated != sio::kCancelled) {
                fail(port, failure.kind, address.text() + ": " + failure.words);
            }
            return negotiated;
        }
    }
    const std::lock_guard lock(portsLock_);
    if (ports_.count(port)) {  // another thread opened it meanwhile
        ::close(fd);
        return sio::kPortBusy;
    }
    ports_.emplace(port, std::move(open));
    return sio::kOk;
}

int NetworkSerialLibrary::connectTo(const NetworkAddress& address, int& fd,
                                    NetworkFailure& failure) {
    const auto deadline = deadlineAfter(options_.connectTimeoutMs);
    const auto timedOut = [&] {
        failure = {NetworkFailure::Kind::TimedOut,
                   "no answer to the connect within " + seconds(options_.connectTimeoutMs)};
        return sio::kUnreachable;
    };
    const auto resolution = startResolving(address);
    switch (waitFor(resolution->doneFd, POLLIN, cancelFd_, deadline)) {
        case Wait::Ready:
            break;
        case Wait::Cancelled:
            return sio::kCancelled;
        case Wait::TimedOut:
            failure = {NetworkFailure::Kind::NameNotResolved,
                       "the name '" + address.host + "' was not resolved within " +
                           seconds(options_.connectTimeoutMs)};
            return sio::kUnreachable;
        case Wait::Failed:
            failure = {NetworkFailure::Kind::SystemError, std::strerror(errno)};
            return sio::kSystemError;
    }
    const std::lock_guard guard(resolution->lock);
    if (resolution->status != 0) {
        failure = {NetworkFailure::Kind::NameNotResolved,
                   "the name '" + address.host +
                       "' was not resolved: " + gai_strerror(resolution->status)};
        return sio::kUnreachable;
    }
    int lastError = ETIMEDOUT;
    for (const addrinfo* a = resolution->answer; a; a = a->ai_next) {
        if (Clock::now() >= deadline) return timedOut();
        const int s =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) {
            lastError = errno;
            continue;
        }
        int error = 0;
        if (::connect(s, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                const Wait waited = waitFor(s, POLLOUT, cancelFd_, deadline);
                if (waited == Wait::Cancelled) {
                    ::close(s);
                    return sio::kCancelled;
                }
                socklen_t length = sizeof error;
                if (waited != Wait::Ready) {
                    error = ETIMEDOUT;
                } else if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                    error = errno;
                }
            }
        }
        if (error == 0) {
            setSocketOptions(s);
            fd = s;
            return sio::kOk;
        }
        ::close(s);
        lastError = error;
    }
    if (lastError == ETIMEDOUT) return timedOut();
    failure = {connectFailureKind(lastError), connectFailureWords(lastError)};
    return openResult(failure.kind);
}

int NetworkSerialLibrary::negotiateComPort(OpenPort& open, NetworkFailure& failure) {
    const auto requests = open.telnet.openingRequests();
    if (sendAll(open, requests, options_.confirmTimeoutMs) != static_cast<int>(requests.size())) {
        failure = {NetworkFailure::Kind::ConnectionLost,
                   "the server took no Telnet negotiation (connection lost)"};
        return sio::kUnreachable;
    }
    const auto deadline = deadlineAfter(options_.confirmTimeoutMs);
    while (!open.telnet.comPortAccepted()) {
        if (open.telnet.comPortRefused()) {
            failure = {NetworkFailure::Kind::ComPortDeclined,
                       "the server declined RFC 2217 com port control"};
            return sio::kUnreachable;
        }
        const Wait waited = waitFor(open.fd, POLLIN, cancelFd_, deadline);
        if (waited == Wait::Cancelled) return sio::kCancelled;
        if (waited != Wait::Ready) {
            failure = {NetworkFailure::Kind::NegotiationTimedOut,
                       "the server did not answer the RFC 2217 negotiation within " +
                           seconds(options_.confirmTimeoutMs)};
            return sio::kUnreachable;
        }
        pump(open, 4096);
        if (open.lost) {
            failure = {NetworkFailure::Kind::ConnectionLost,
                       "the server closed the connection during the RFC 2217 negotiation"};
            return sio::kUnreachable;
        }
    }
    return sio::kOk;
}

// Acknowledges what came at once instead of after the kernel's delayed-acknowledgement wait. A
// server that answers with two small segments (an RFC 2217 confirmation, then the module's reply)
// holds the second until the first is acknowledged (Nagle's rule on its side): without this, a
// reply waited up to 40 ms for the delayed acknowledgement. Linux clears the flag again on its
// own, so it is set after every receive.
static void quickAck(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

std::size_t NetworkSerialLibrary::pump(OpenPort& open, std::size_t limit) {
    if (open.lost) return 0;
    std::uint8_t raw[4096];
    const ssize_t n = ::recv(open.fd, raw, std::min(limit, sizeof raw), MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        open.lost = true;
        open.lostWords = n == 0 ? "the server closed the connection" : connectionEndWords(errno);
        return 0;
    }
    if (n < 0) return 0;
    quickAck(open.fd);
    const auto count = static_cast<std::size_t>(n);
    if (!isRfc2217(open)) {
        const std::size_t kept = std::min(count, kLongestPending - open.pending.size());
        open.pending.insert(open.pending.end(), raw, raw + kept);
        return count;
    }
    std::vector<std::uint8_t> data;
    open.telnet.receive(raw, count, data);
    const std::size_t kept = std::min(data.size(), kLongestPending - open.pending.size());
    open.pending.insert(open.pending.end(), data.begin(), data.begin() + kept);
    queueReplies(open);
    return count;
}

void NetworkSerialLibrary::queueReplies(OpenPort& open) {
    const auto replies = open.telnet.takeReplies();
    // Whole answers only, so the stream stays well-formed; a server that sends requests and never
    // reads its answers gets no more than the outbox holds.
    if (open.outbox.size() + replies.size() <= kLongestOutbox) {
        open.outbox.insert(open.outbox.end(), replies.begin(), replies.end());
    }
    flushOutbox(open);
}

void NetworkSerialLibrary::flushOutbox(OpenPort& open) {
    while (!open.outbox.empty() && !open.lost) {
        const ssize_t n =
            ::send(open.fd, open.outbox.data(), open.outbox.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            open.lost = true;
            open.lostWords = connectionEndWords(errno);
        }
        if (n <= 0) return;  // full now; the rest goes with the next send or read
        open.outbox.erase(open.outbox.begin(), open.outbox.begin() + n);
    }
}

// Sends the bytes as they are (already escaped); the count sent, or kWriteTimeout when none
// went within the timeout, or kBadPort when the connection is gone.
int NetworkSerialLibrary::sendAll(OpenPort& open, const std::vector<std::uint8_t>& bytes,
                                  std::int32_t timeoutMs) {
    const auto deadline = deadlineAfter(timeoutMs);
    // What is owed from before goes first, so that the stream keeps its order.
    for (flushOutbox(open); !open.outbox.empty(); flushOutbox(open)) {
        if (open.lost) return sio::kBadPort;
        if (waitFor(open.fd, POLLOUT, -1, deadline) != Wait::Ready) return sio::kWriteTimeout;
    }
    if (open.lost) return sio::kBadPort;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(open.fd, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            open.lost = true;
            open.lostWords = connectionEndWords(errno);
            return sio::kBadPort;
        }
        if (waitFor(open.fd, POLLOUT, -1, deadline) != Wait::Ready) break;
    }
    return sent > 0 ? static_cast<int>(sent) : sio::kWriteTimeout;
}

int NetworkSerialLibrary::sio_close(int port) {
    const std::lock_guard lock(portsLock_);
    const auto it = ports_.find(port);
    if (it == ports_.end()) return sio::kOk;
    ::close(it->second.fd);
    ports_.erase(it);
    return sio::kOk;
}

// Sends one com port command whole within the write timeout.
int NetworkSerialLibrary::sendCommand(int port, OpenPort& open,
                                      const std::vector<std::uint8_t>& command) {
    const int sent = sendAll(open, command, open.writeTimeoutMs);
    if (open.lost) return lostConnection(port, open);
    // A command cut short would break the Telnet stream: its rest goes out before anything else.
    if (sent > 0 && sent < static_cast<int>(command.size())) {
        open.outbox.insert(open.outbox.end(), command.begin() + sent, command.end());
    }
    return sent == static_cast<int>(command.size()) ? sio::kOk : sio::kWriteTimeout;
}

int NetworkSerialLibrary::confirmSetting(int port, OpenPort& open, std::uint8_t command,
                                         std::uint32_t value, int width, const char* what) {
    open.telnet.forgetConfirmation(command);
    const auto request = TelnetChannel::comPortCommand(command, value, width);
    if (const int sent = sendCommand(port, open, request); sent != sio::kOk) return sent;
    const auto deadline = deadlineAfter(options_.confirmTimeoutMs);
    while (!open.telnet.confirmation(command)) {
        const Wait waited = waitFor(open.fd, POLLIN, cancelFd_, deadline);
        if (waited == Wait::Cancelled) return sio::kCancelled;
        if (waited != Wait::Ready) {
            fail(port, NetworkFailure::Kind::SettingNotConfirmed,
                 open.address.text() + ": the server did not confirm the " + what + " " +
                     std::to_string(value) + " within " + seconds(options_.confirmTimeoutMs));
            return sio::kBadParameter;
        }
        pump(open, 4096);
        if (open.lost) return lostConnection(port, open);
    }
    const std::uint32_t confirmed = *open.telnet.confirmation(command);
    if (confirmed != value) {
        fail(port, NetworkFailure::Kind::SettingNotConfirmed,
             open.address.text() + ": the server set the " + what + " " +
                 std::to_string(confirmed) + " instead of " + std::to_string(value));
        return sio::kBadParameter;
    }
    return sio::kOk;
}

int NetworkSerialLibrary::sio_ioctl(int port, int baudCode, int mode) {
    OpenPort* open = find(port);
    if (!open) return sio::kBadPort;
    constexpr int kKnownModeBits = sio::kParityMask | sio::kDataBitsMask | sio::kStopBitsMask;
    std::uint8_t dataSize = 0;
    std::uint8_t parity = 0;
    std::uint8_t stop = 0;
    if (baudCode < 0 || baudCode >= static_cast<int>(sio::kBaudRates.size()) ||
        (mode & ~kKnownModeBits) != 0 || !modeToComPort(mode, dataSize, parity, stop)) {
        return sio::kBadParameter;
    }
    const auto rate = sio::kBaudRates[static_cast<std::size_t>(baudCode)];
    if (isRfc2217(*open)) {
        const struct {
            std::uint8_t command;
            std::uint32_t value;
            int width;
            const char* what;
        } settings[] = {{TelnetChannel::kSetBaudRate, static_cast<std::uint32_t>(rate), 4, "rate"},
                        {TelnetChannel::kSetDataSize, dataSize, 1, "data size"},
                        {TelnetChannel::kSetParity, parity, 1, "parity"},
                        {TelnetChannel::kSetStopSize, stop, 1, "stop size"}};
        for (const auto& s : settings) {
            if (const int r = confirmSetting(port, *open, s.command, s.value, s.width, s.what);
                r != sio::kOk) {
                return r;
            }
        }
    }
    // On a raw port the rate only describes the server's line (it sets the timeouts).
    open->rate = rate;
    return sio::kOk;
}

int NetworkSerialLibrary::sio_flowctrl(int port, int mode) {
    OpenPort* open = find(port);
    if (!open) return sio::kBadPort;
    constexpr int kBoth = sio::kFlowHardware | sio::kFlowSoftware;
    if ((mode & ~kBoth) != 0) return sio::kBadParameter;
    if (!isRfc2217(*open)) return sio::kOk;
    const std::uint8_t control = (mode & sio::kFlowHardware)   ? kControlHardwareFlow
                                 : (mode & sio::kFlowSoftware) ? kControlSoftwareFlow
                                                               : kControlNoFlow;
    return sendCommand(port, *open, TelnetChannel::comPortCommand(kSetControl, control, 1));
}

// Control lines are asked for and not confirmed: servers in front of some devices never answer
// them.
int NetworkSerialLibrary::sio_DTR(int port, int mode) {
    OpenPort* open = find(port);
    if (!open) return sio::kBadPort;
    if (mode != 0 && mode != 1) return sio::kBadParameter;
    if (!isRfc2217(*open)) return sio::kOk;
    return sendCommand(
        port, *open,
        TelnetChannel::comPortCommand(kSetControl, mode ? kControlDtrOn : kControlDtrOff, 1));
}

int NetworkSerialLibrary::sio_RTS(int port, int mode) {
    OpenPort* open = find(port);
    if (!open) return sio::kBadPort;
    if (mode != 0 && mode != 1) return sio::kBadParameter;
    if (!isRfc2217(*open)) return sio::kOk;
    return sendCommand(
        port, *open,
        TelnetChannel::comPortCommand(kSetControl, mode ? kControlRtsOn : kControlRtsOff, 1));
}

int NetworkSerialLibrary::sio_getbaud(int port) {
    const OpenPort* open = find(port);
    return open ? open->rate : sio::kBadPort;
}

int NetworkSerialLibrary::sio_GetWriteTimeouts(int port, std::int32_t& timeoutMs) {
    const OpenPort* open = find(port);
    if (!open) return sio::kBadPort;
    timeoutMs = open->writeTimeoutMs;
    return sio::kOk;
}

int NetworkSerialLibrary::sio_SetWriteTimeouts(int port, std::int32_t timeoutMs) {
    OpenPort* open = find(port);
    if (!open) return sio::kBadPort;
    if (timeoutMs < 0) return sio::kBadParameter;
    open->writeTimeoutMs = timeoutMs;
    return sio::kOk;
}

int NetworkSerialLibrary::sio_write(int port, const std::uint8_t* data, int length) {
    OpenPort* open = find(port);
    if (!open) return sio::kBadPort;
    if (length < 0 || (length > 0 && !data)) return sio::kBadParameter;
    if (open->lost) return lostConnection(port, *open);
    if (length == 0) return 0;
    const auto count = static_cast<std::size_t>(length);
    if (!isRfc2217(*open)) {
        const int sent =
            sendAll(*open, std::vector<std::uint8_t>(data, data + count), open->writeTimeoutMs);
        return open->lost ? lostConnection(port, *open) : sent;
    }
    const int sent = sendAll(*open, TelnetChannel::escape(data, count), open->writeTimeoutMs);
    if (open->lost) return lostConnection(port, *open);
    if (sent <= 0) return sent;
    // The line's bytes whose escaped form went out. A doubled 0xFF cut in the middle counts as
    // sent, its second half owed: a lone IAC would make the server read the next byte as a command.
    int taken = 0;
    for (std::size_t i = 0, at = 0; i < count; ++i) {
        at += data[i] == TelnetChannel::kIac ? 2 : 1;
        if (at == static_cast<std::size_t>(sent) + 1 && data[i] == TelnetChannel::kIac) {
            open->outbox.push_back(TelnetChannel::kIac);
            ++taken;
        }
        if (at > static_cast<std::size_t>(sent)) break;
        ++taken;
    }
    return taken;
}

int NetworkSerialLibrary::sio_read(int port, std::uint8_t* buffer, int length) {
    OpenPort* open = find(port);
    if (!open) return sio::kBadPort;
    if (length < 0 || (length > 0 && !buffer)) return sio::kBadParameter;
    if (length == 0) return 0;
    const auto wanted = static_cast<std::size_t>(length);
    if (open->pending.empty() && !open->lost) {
        // A few reads at most: a stream of nothing but Telnet commands does not hold the caller.
        for (int reads = 0; reads < 4 && open->pending.empty(); ++reads) {
            if (pump(*open, wanted) == 0) break;
        }
    }
    if (open->pending.empty()) return open->lost ? lostConnection(port, *open) : 0;
    const std::size_t n = std::min(wanted, open->pending.size());
    std::copy_n(open->pending.begin(), n, buffer);
    open->pending.erase(open->pending.begin(), open->pending.begin() + static_cast<long>(n));
    return static_cast<int>(n);
}

int NetworkSerialLibrary::waitReadable(int port, std::int32_t timeoutMs) {
    OpenPort* open = find(port);
    if (!open) return sio::kBadPort;
    if (timeoutMs < 0) return sio::kBadParameter;
    const auto deadline = deadlineAfter(timeoutMs);
    for (;;) {
        if (!open->pending.empty() || open->lost) return 1;
        switch (waitFor(open->fd, POLLIN, cancelFd_, deadline)) {
            case Wait::Cancelled:
                return sio::kCancelled;
            case Wait::TimedOut:
                return 0;
            case Wait::Failed:
                return sio::kSystemError;
            case Wait::Ready:
                // Telnet commands alone are no bytes for the caller: answered, and waited on.
                pump(*open, 4096);
                break;
        }
    }
}

int NetworkSerialLibrary::pauseCancellably(std::int32_t timeoutMs) {
    if (timeoutMs < 0) return sio::kBadParameter;
    // No descriptor but the cancel: ppoll ignores the negative one.
    switch (waitFor(-1, 0, cancelFd_, deadlineAfter(timeoutMs))) {
        case Wait::Cancelled:
            return sio::kCancelled;
        case Wait::Failed:
            return sio::kSystemError;
        case Wait::Ready:
        case Wait::TimedOut:
            break;
    }
    return sio::kOk;
}

int NetworkSerialLibrary::discardInput(int port) {
    OpenPort* open = find(port);
    if (!open) return sio::kBadPort;
    if (isRfc2217(*open) && !open->lost) {
        // As every command: whole, or its rest owed ahead of anything else. The purge is a
        // courtesy; the bytes here are thrown away whether or not it went.
        sendCommand(port, *open,
                    TelnetChannel::comPortCommand(TelnetChannel::kPurgeData,
                                                  TelnetChannel::kPurgeReceiveBuffer, 1));
    }
    open->pending.clear();
    return SerialLibrary::discardInput(port);
}

void NetworkSerialLibrary::cancelWaits() {
    // Only write(2): this runs in signal handlers.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(cancelFd_, &one, sizeof one);
}

}  // namespace zarvel
