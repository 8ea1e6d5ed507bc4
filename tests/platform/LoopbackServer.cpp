/*
 * Provides loopback TCP servers for tests, plus helpers for their per-connection behaviours.
 * LoopbackServer binds to port 0 so that the kernel picks a free port, then reads that port back.
 * It runs serve on its own thread, which polls in 20 ms steps so that the stopping_ flag the
 * destructor sets is seen quickly. Connections are handled one at a time and closed once the
 * behaviour returns. FullListener fills the backlog of a listener that never accepts. The loopback
 * helpers likewise wait in short polls and check stopping between them.
 */
#include "tests/platform/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarvel::testing {

namespace {

constexpr int kPollIntervalMs = 20;

}  // namespace

LoopbackServer::LoopbackServer(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Value-initialised, so sin_port is 0 and bind takes any free port; getsockname then writes
    // the chosen one back into address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // On any failure port_ stays 0 and no thread starts; the destructor still closes a created
        // socket.
        return;
    }
    port_ = ntohs(address.sin_port);
    // Started last, after port_ is known, because serve reads listener_ and behaviour_ from this
    // object.
    thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
    // Set before the join so that serve, and any behaviour still running, leaves its loop within
    // one poll interval.
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
}

void LoopbackServer::serve() {
    while (!stopping_) {
        pollfd entry{listener_, POLLIN, 0};
        // A timeout or a poll error just loops back to check stopping_ again.
        if (::poll(&entry, 1, kPollIntervalMs) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Counted before the behaviour runs, so accepted() already includes a connection that is
        // still being served.
        ++accepted_;
        // Runs on the server thread; the next connection is not accepted until this returns.
        behaviour_(fd, stopping_);
        ::close(fd);
    }
}

FullListener::FullListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener_, 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Connect until one stays unanswered: the queue is full from then on.
    for (int i = 0; i < 16; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers_.push_back(fd);
        pollfd entry{fd, POLLOUT, 0};
        // A poll that times out after 200 ms means this nonblocking connect got no answer; that
        // socket stays pending in fillers_.
        if (::poll(&entry, 1, 200) == 0) break;
    }
}

FullListener::~FullListener() {
    for (const int fd : fillers_) ::close(fd);
    ::close(listener_);
}

namespace loopback {

bool sendAll(int fd, const std::vector<std::uint8_t>& bytes, const std::atomic<bool>& stopping) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (stopping) return false;
        pollfd entry{fd, POLLOUT, 0};
        // Waiting in 20 ms steps means a full socket never blocks past a check of stopping.
        if (::poll(&entry, 1, kPollIntervalMs) <= 0) continue;
        if (entry.revents & (POLLHUP | POLLERR)) return false;
        const ssize_t n =
            ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        // EAGAIN and EINTR only retry; any other error counts as the peer gone.
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (n > 0) sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::vector<std::uint8_t> receiveSome(int fd, int ms, bool& gone) {
    pollfd entry{fd, POLLIN, 0};
    // A timeout returns empty without setting gone, so callers can tell silence from a closed
    // peer.
    if (::poll(&entry, 1, ms) <= 0) return {};
    std::vector<std::uint8_t> bytes(4096);
    const ssize_t n = ::recv(fd, bytes.data(), bytes.size(), MSG_DONTWAIT);
    // A zero-byte read is an orderly close by the peer.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) gone = true;
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
}

void drainUntilGone(int fd, const std::atomic<bool>& stopping) {
    bool gone = false;
    while (!stopping && !gone) receiveSome(fd, kPollIntervalMs, gone);
}

}  // namespace loopback

}  // namespace zarvel::testing
