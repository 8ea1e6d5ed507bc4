/*
 * Implements the TCP side of a server connection on POSIX sockets. connect resolves the host on a
 * detached thread and waits on an eventfd for the answer, with the caller's cancels and one
 * deadline. It then tries each resolved address in turn with a non-blocking connect bounded by
 * that same deadline. Once connected, sendNow, send and receive never block, and send waits for
 * POLLOUT between partial sends. An orderly close, or any send or receive error other than
 * would-block or interruption, marks the socket lost once with words for the user; after that,
 * every send and receive returns at once.
 */
#include "platform/ServerSocket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/SerialLibrary.h"

namespace zarvel {

namespace {

// A name resolution on a thread of its own: getaddrinfo cannot be interrupted or bounded, so the
// caller waits for it only so long and then leaves it to finish alone. Whoever holds it last
// frees the answer.
struct Resolution {
    // Guards status and answer: the resolving thread writes them under it, and connect reads them
    // under it after the eventfd signals.
    std::mutex lock;
    // Stays EAI_AGAIN until the thread stores the real status.
    int status = EAI_AGAIN;
    addrinfo* answer = nullptr;
    // Becomes readable once the thread has stored its result. connect polls this together with the
    // cancels, so its wait is bounded even though getaddrinfo is not.
    int doneFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    // Runs on whichever side drops the last shared_ptr: the abandoned thread after a timed-out or
    // cancelled wait, or connect after a finished one.
    ~Resolution() {
        if (answer) freeaddrinfo(answer);
        if (doneFd >= 0) ::close(doneFd);
    }
};

std::shared_ptr<Resolution> startResolving(const NetworkAddress& address) {
    auto resolution = std::make_shared<Resolution>();
    // The thread copies the host and the port text and holds its own shared_ptr, so the address
    // and the caller may go away first. With AI_NUMERICSERV, a port of 4001 becomes the text
    // "4001" and is never looked up as a service name.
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
        // Writing 1 makes the eventfd readable; the result of the write is not checked.
        [[maybe_unused]] const ssize_t n = ::write(resolution->doneFd, &one, sizeof one);
    }).detach();
    return resolution;
}

// Sorts a connect errno into a kind. Anything not listed becomes SystemError, which connect
// reports as sio::kSystemError instead of sio::kUnreachable.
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

// Words for lostWords when an established connection ends through a send or receive error.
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

void setSocketOptions(int fd) {
    // Modbus frames are small and each waits for its answer: no coalescing delay.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Acknowledges what came at once instead of after the kernel's delayed-acknowledgement wait. A
// server that answers with two small segments (an RFC 2217 confirmation, then the module's reply)
// holds the second until the first is acknowledged (Nagle's rule on its side): without this, a
// reply waited up to 40 ms for the delayed acknowledgement. Linux clears the flag again on its
// own, so it is set after every receive.
void quickAck(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

}  // namespace

// Whole seconds when the bound divides evenly, else milliseconds: 3000 gives "3 s", 2500 gives
// "2500 ms".
std::string durationText(std::int32_t ms) {
    const std::int32_t whole = ms / 1000;
    return ms % 1000 == 0 ? std::to_string(whole) + " s" : std::to_string(ms) + " ms";
}

int ServerSocket::connect(const NetworkAddress& address, std::int32_t timeoutMs, Cancels cancels,
                          std::optional<ServerSocket>& socket, NetworkFailure& failure) {
    // One deadline covers the name resolution and every connect attempt, so the whole call ends
    // within timeoutMs however many addresses the name has.
    const Deadline deadline = deadlineAfter(timeoutMs);
    const auto timedOut = [&] {
        failure = {NetworkFailure::Kind::TimedOut,
                   "no answer to the connect within " + durationText(timeoutMs)};
        return sio::kUnreachable;
    };
    // The resolving thread may outlive this call; only the shared_ptr ties it to it.
    const auto resolution = startResolving(address);
    switch (waitFor(resolution->doneFd, POLLIN, cancels, deadline)) {
        case Wait::Ready:
            break;
        case Wait::Cancelled:
            return sio::kCancelled;
        case Wait::TimedOut:
            // The thread is left running, and its answer is freed by whichever side lets go last.
            failure = {NetworkFailure::Kind::NameNotResolved, "the name '" + address.host +
                                                                  "' was not resolved within " +
                                                                  durationText(timeoutMs)};
            return sio::kUnreachable;
        case Wait::Failed:
            failure = {NetworkFailure::Kind::SystemError, std::strerror(errno)};
            return sio::kSystemError;
    }
    // The thread may still hold the lock around its eventfd write; taking it here makes its stores
    // of status and answer visible before they are read.
    const std::lock_guard guard(resolution->lock);
    if (resolution->status != 0) {
        failure = {NetworkFailure::Kind::NameNotResolved,
                   "the name '" + address.host +
                       "' was not resolved: " + gai_strerror(resolution->status)};
        return sio::kUnreachable;
    }
    // Keeps the error of the last address tried. Starting as ETIMEDOUT, an address list that ends
    // only through timeouts reports a timeout.
    int lastError = ETIMEDOUT;
    for (const addrinfo* a = resolution->answer; a; a = a->ai_next) {
        // Checked before each address, so no address is tried once the deadline has passed on an
        // earlier one.
        if (std::chrono::steady_clock::now() >= deadline) return timedOut();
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
                // A cancel closes this socket and ends the whole call without trying the remaining
                // addresses.
                const Wait waited = waitFor(s, POLLOUT, cancels, deadline);
                if (waited == Wait::Cancelled) {
                    ::close(s);
                    return sio::kCancelled;
                }
                // After POLLOUT, SO_ERROR holds the connect's outcome: 0 on success, else its
                // errno, such as ECONNREFUSED.
                socklen_t length = sizeof error;
                // A wait that timed out or failed counts as ETIMEDOUT for this address; if the
                // deadline has passed, the check at the top of the next round ends the call.
                if (waited != Wait::Ready) {
                    error = ETIMEDOUT;
                } else if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                    error = errno;
                }
            }
        }
        if (error == 0) {
            setSocketOptions(s);
            // The ServerSocket now owns the descriptor and closes it in its destructor.
            socket.emplace(s);
            return sio::kOk;
        }
        ::close(s);
        lastError = error;
    }
    // For example, one address still pending at a 3000 ms deadline ends here with "no answer to
    // the connect within 3 s".
    if (lastError == ETIMEDOUT) return timedOut();
    failure = {connectFailureKind(lastError), connectFailureWords(lastError)};
    return failure.kind == NetworkFailure::Kind::SystemError ? sio::kSystemError
                                                             : sio::kUnreachable;
}

// Leaves -1 behind, so the moved-from socket's destructor closes nothing.
ServerSocket::ServerSocket(ServerSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      lost_(other.lost_),
      lostWords_(std::move(other.lostWords_)) {}

ServerSocket::~ServerSocket() {
    if (fd_ >= 0) ::close(fd_);
}

void ServerSocket::markLost(std::string words) {
    lost_ = true;
    lostWords_ = std::move(words);
}

// Returns 0 without marking lost when the kernel buffer is full (EAGAIN), so send knows to wait.
// MSG_NOSIGNAL turns a write to a reset peer into EPIPE instead of SIGPIPE.
std::size_t ServerSocket::sendNow(const std::uint8_t* bytes, std::size_t count) {
    while (!lost_) {
        const ssize_t n = ::send(fd_, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) markLost(connectionEndWords(errno));
        break;
    }
    return 0;
}

int ServerSocket::send(const std::uint8_t* bytes, std::size_t count, Deadline deadline) {
    if (lost_) return sio::kBadPort;
    std::size_t sent = 0;
    while (sent < count) {
        const std::size_t n = sendNow(bytes + sent, count - sent);
        // Checked after every sendNow, which may just have marked the connection lost; bytes sent
        // before that are not reported.
        if (lost_) return sio::kBadPort;
        if (n > 0) {
            sent += n;
            continue;
        }
        // A timed-out or failed wait stops the loop and reports what went: 100 of 300 bytes sent
        // returns 100, and none returns sio::kWriteTimeout.
        if (waitWritable(deadline) != Wait::Ready) break;
    }
    return sent > 0 ? static_cast<int>(sent) : sio::kWriteTimeout;
}

std::size_t ServerSocket::receive(std::uint8_t* buffer, std::size_t count) {
    if (lost_) return 0;
    // n == 0 is the server's orderly close. EINTR counts as no data, so the caller simply receives
    // again later.
    const ssize_t n = ::recv(fd_, buffer, count, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        markLost(n == 0 ? "the server closed the connection" : connectionEndWords(errno));
        return 0;
    }
    if (n < 0) return 0;
    quickAck(fd_);
    return static_cast<std::size_t>(n);
}

Wait ServerSocket::waitReadable(Cancels cancels, Deadline deadline) const {
    return waitFor(fd_, POLLIN, cancels, deadline);
}

// Unlike waitReadable, this takes no cancels: a send is bounded by its deadline alone.
Wait ServerSocket::waitWritable(Deadline deadline) const {
    return waitFor(fd_, POLLOUT, {}, deadline);
}

}  // namespace zarvel
