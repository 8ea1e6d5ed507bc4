/*
 * Sets up platform tests. ScopedConfigHome points XDG_CONFIG_HOME and HOME at a fresh mkdtemp
 * directory for its lifetime. It saves their old values first, then on destruction puts them back
 * (or unsets them) and deletes the directory tree. PseudoTerminal opens a non-blocking pty master
 * and records the slave's path, so code under test opens that path as a device while the test
 * writes and reads on the master. Failing system calls throw std::system_error built from errno.
 */
#include "tests/platform/PortFixtures.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace zarvel::testing {

namespace {

// Returns nullopt for an unset variable so restore can tell it apart from one set to an empty
// value.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

// Must run straight after the failing call, before anything else can overwrite errno.
[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

ScopedConfigHome::ScopedConfigHome()
    : savedXdg_(environment("XDG_CONFIG_HOME")), savedHome_(environment("HOME")) {
    // mkdtemp rewrites the trailing XXXXXX in place, hence a mutable string passed through data().
    std::string pattern = (std::filesystem::temp_directory_path() / "zarvel-ports-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) fail("mkdtemp");
    // If mkdtemp throws, no destructor runs, but nothing has been changed yet, since setenv comes
    // after.
    root_ = pattern;
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    ::setenv("HOME", root_.c_str(), 1);
}

ScopedConfigHome::~ScopedConfigHome() {
    restore("XDG_CONFIG_HOME", savedXdg_);
    restore("HOME", savedHome_);
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path ScopedConfigHome::portsFolder() const {
    const auto folder = root_ / "zarvel-console" / "ports";
    // This runs on every call and does nothing if the folder already exists, so repeated calls are
    // harmless.
    std::filesystem::create_directories(folder);
    return folder;
}

void ScopedConfigHome::linkPort(int port, const std::filesystem::path& target) const {
    // For example, port 5 becomes ports/COM5. The target need not exist, and an existing entry of
    // that name makes this throw.
    std::filesystem::create_symlink(target, portsFolder() / ("COM" + std::to_string(port)));
}

PseudoTerminal::PseudoTerminal() {
    // O_NONBLOCK keeps read's read() call from blocking after poll. O_NOCTTY keeps the pty from
    // becoming the controlling terminal.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) fail("posix_openpt");
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) fail("grantpt/unlockpt");
    const char* name = ::ptsname(master_);
    if (!name) fail("ptsname");
    devicePath_ = name;
}

PseudoTerminal::~PseudoTerminal() { unplug(); }

void PseudoTerminal::write(const std::vector<std::uint8_t>& bytes) const {
    // Any count other than the full size throws, so a partial write is never retried.
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        fail("write to pseudo-terminal master");
    }
}

// This never throws. On timeout, poll failure, end of file or read error it returns what it has,
// possibly nothing. It can return more than count, because each read takes up to 4096 bytes.
std::vector<std::uint8_t> PseudoTerminal::read(std::size_t count,
                                               std::chrono::milliseconds deadline) const {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + deadline;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[4096];
    while (bytes.size() < count) {
        // The remaining time is recomputed each pass, so deadline bounds the whole call. For
        // example, with 5000 ms and 1200 ms already spent, poll waits at most 3800 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) break;
        pollfd entry{master_, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::read(master_, chunk, sizeof chunk);
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

void PseudoTerminal::unplug() {
    // master_ is reset to -1, so the destructor calling this after an explicit unplug closes
    // nothing twice.
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

}  // namespace zarvel::testing
