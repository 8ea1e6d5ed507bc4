#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace zarvel::sim::testing {

// zarvel-sim as a child process with its log on a pipe. The test program defines
// ZARVEL_SIM_PATH, the simulator's path.
class SimProcess {
public:
    explicit SimProcess(std::vector<std::string> args) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = child_process::spawnChild(ZARVEL_SIM_PATH, std::move(args), fds[1]);
        ::close(fds[1]);
        log_ = fds[0];
    }

    ~SimProcess() {
        child_process::killChild(pid_);
        if (log_ >= 0) ::close(log_);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool started() const { return pid_ > 0 && log_ >= 0; }

    // The first line of the log (the device path), once it has come; "" if it did not in time.
    std::string firstLine() {
        if (!readLogUntil(
                [](const std::string& text) { return text.find('\n') != std::string::npos; })) {
            return "";
        }
        return logText_.substr(0, logText_.find('\n'));
    }

    // Waits until the log holds `text` `count` times; returns whether it did in time.
    bool waitForLog(const std::string& text, int count = 1) {
        return readLogUntil([&](const std::string& log) {
            int seen = 0;
            for (auto at = log.find(text); at != std::string::npos && seen < count;
                 at = log.find(text, at + 1)) {
                ++seen;
            }
            return seen >= count;
        });
    }

    // Sends `signal` to the simulator.
    void signal(int signal) const { kill(pid_, signal); }

    // Sends SIGTERM and waits for the exit; the exit status, or -1 if it did not end in time.
    int terminate() {
        kill(pid_, SIGTERM);
        const auto end = Clock::now() + kDeadline;
        int status = 0;
        while (Clock::now() < end) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            pollfd none{-1, 0, 0};
            poll(&none, 0, 20);
        }
        return -1;
    }

private:
    using Clock = std::chrono::steady_clock;

    template <class Done>
    bool readLogUntil(Done done) {
        const auto end = Clock::now() + kDeadline;
        while (!done(logText_) && Clock::now() < end) {
            pollfd p{log_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[256];
            const ssize_t n = read(log_, buffer, sizeof buffer);
            if (n <= 0) break;
            logText_.append(buffer, static_cast<std::size_t>(n));
        }
        return done(logText_);
    }

    static constexpr std::chrono::seconds kDeadline{5};

    pid_t pid_ = -1;
    int log_ = -1;
    std::string logText_;  // everything read from the log so far
};

}  // namespace zarvel::sim::testing
