/*
 * Runs a ser2net process that serves a serial device on a free loopback port, either as plain TCP
 * or as telnet with RFC 2217. The constructor writes a config with a single connection into a
 * private temporary folder, spawns ser2net in the foreground with its output in a log file there,
 * and waits until the port takes connections; started_ records whether all of this worked. stop
 * sends SIGTERM and waits up to five seconds before ending the child by force, and the destructor
 * then removes the folder.
 */
#include "tests/support/Ser2netServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

#include "tests/support/ChildProcess.h"

namespace zarvel::testing {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartDeadline = std::chrono::seconds(10);
constexpr auto kStopDeadline = std::chrono::seconds(5);

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A successful connect is the readiness test, and the connection is closed at once.
bool accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const sockaddr_in address = loopback(port);
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// A poll on no descriptors serves as a sleep of the given length.
void pause(std::chrono::milliseconds interval) {
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, static_cast<int>(interval.count()));
}

}  // namespace

Ser2netServer::Ser2netServer(const std::string& program, Mode mode, const std::string& device,
                             const std::string& lineSettings)
    : mode_(mode) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zarvel-ser2net-XXXXXX").string();
    // If the folder cannot be made, the constructor returns before writing a config or spawning
    // anything.
    if (!::mkdtemp(pattern.data())) return;
    folder_ = pattern;
    port_ = freeLoopbackPort();
    // A port of 0 means none was free, so nothing is spawned.
    if (port_ == 0) return;
    const std::string accepter = mode == Mode::Rfc2217 ? "telnet(rfc2217),tcp" : "tcp";
    const auto config = folder_ / "ser2net.yaml";
    // kickolduser lets a new client take the connection from the one already on it, so a test can
    // reconnect without waiting for the old client to drop.
    std::ofstream(config) << "connection: &zarvel\n"
                          << "  accepter: " << accepter << ",127.0.0.1," << port_ << "\n"
                          << "  connector: serialdev," << device << "," << lineSettings
                          << ",local\n"
                          << "  options:\n"
                          << "    kickolduser: true\n";
    const int logFd =
        ::open((folder_ / "ser2net.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // -d: in the foreground, logging to standard output; -u: no UUCP lock files.
    pid_ = child_process::spawnChild(program, {"-d", "-u", "-c", config.string()}, logFd, logFd);
    if (logFd >= 0) ::close(logFd);
    // started_ stays false if the spawn failed, if ser2net exited, or if the port did not accept
    // within ten seconds.
    started_ = pid_ > 0 && waitUntilAccepting();
}

Ser2netServer::~Ser2netServer() {
    stop();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

std::string Ser2netServer::addressText() const {
    return std::string(mode_ == Mode::Rfc2217 ? "rfc2217" : "tcp") +
           "://127.0.0.1:" + std::to_string(port_);
}

std::string Ser2netServer::log() const {
    std::ifstream in(folder_ / "ser2net.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Ser2netServer::waitUntilAccepting() const {
    const auto end = Clock::now() + kStartDeadline;
    while (Clock::now() < end) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return false;  // it gave up
        if (accepts(port_)) return true;
        pause(std::chrono::milliseconds(20));
    }
    return false;
}

void Ser2netServer::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto end = Clock::now() + kStopDeadline;
    // Polls every 20 ms so that ser2net's own shutdown is reaped as soon as it ends.
    while (Clock::now() < end) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        pause(std::chrono::milliseconds(20));
    }
    // After the stop deadline the child is ended by force.
    child_process::killChild(pid_);
}

}  // namespace zarvel::testing
