#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zarvel::testing {

// A serial device server of the test's own making, on a thread, listening on 127.0.0.1 and a free
// port: it accepts connections one after another and hands each to the behaviour under test (a
// server that misbehaves in one particular way). Stopping closes everything and joins the thread.
class LoopbackServer {
public:
    // Runs with the accepted connection until it returns or `stopping` turns true; the server
    // closes the connection afterwards.
    using Behaviour = std::function<void(int fd, const std::atomic<bool>& stopping)>;

    explicit LoopbackServer(Behaviour behaviour);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    // How many connections it has accepted so far.
    int accepted() const { return accepted_; }
    std::string address(const char* scheme) const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }

private:
    void serve();

    Behaviour behaviour_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// A listener on 127.0.0.1 whose queue of connections is full: the kernel drops further connection
// requests unanswered, as a host that does not answer does.
class FullListener {
public:
    FullListener();
    ~FullListener();
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    std::string address() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
    std::uint16_t port() const { return port_; }

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> fillers_;
};

// Helpers for behaviours. Each returns early once `stopping` is true; none blocks longer than a
// short poll interval at a time.
namespace loopback {

// Sends all of `bytes` unless the peer goes or the server stops; false then.
bool sendAll(int fd, const std::vector<std::uint8_t>& bytes, const std::atomic<bool>& stopping);
// Reads what arrives within `ms` (at most 4096 bytes); empty on nothing, and on the peer gone
// (then `gone` is set).
std::vector<std::uint8_t> receiveSome(int fd, int ms, bool& gone);
// Reads and drops everything until the peer goes or the server stops.
void drainUntilGone(int fd, const std::atomic<bool>& stopping);

}  // namespace loopback

}  // namespace zarvel::testing
