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

namespace zarvel::cli::testing {

// What a finished run of zarvel-cli left: its exit status (-1: killed or did not end in time)
// and everything it wrote.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// zarvel-cli as a child process, its standard output and error on pipes. The test program
// defines ZARVEL_CLI_PATH.
class CliProcess {
public:
    explicit CliProcess(std::vector<std::string> args) {
        int out[2];
        int err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        pid_ = child_process::spawnChild(ZARVEL_CLI_PATH, std::move(args), out[1], err[1]);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~CliProcess() {
        child_process::killChild(pid_);
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    void signal(int number) const { kill(pid_, number); }

    // Reads the program's output while it runs until its standard output holds `text` `count`
    // times; whether it did before the deadline or the end of the output.
    bool waitForOut(const std::string& text, int count = 1,
                    std::chrono::seconds deadline = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (occurrences(run_.out, text) < count && out_ >= 0 &&
               std::chrono::steady_clock::now() < end) {
            readOnce();
        }
        return occurrences(run_.out, text) >= count;
    }
    const std::string& outSoFar() const { return run_.out; }

    // Reads both pipes until the program closes them, then takes its exit status.
    CliRun finish(std::chrono::seconds deadline = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while ((out_ >= 0 || err_ >= 0) && std::chrono::steady_clock::now() < end) readOnce();
        CliRun run = run_;
        int status = 0;
        if (out_ < 0 && err_ < 0 && waitpid(pid_, &status, 0) == pid_) {
            pid_ = -1;
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return run;
    }

private:
    static int occurrences(const std::string& in, const std::string& text) {
        int n = 0;
        for (auto at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++n;
        return n;
    }

    void readOnce() {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (poll(fds, 2, 100) <= 0) return;
        drain(fds[0], out_, run_.out);
        drain(fds[1], err_, run_.err);
    }

    static void drain(const pollfd& ready, int& fd, std::string& into) {
        if (fd < 0 || ready.revents == 0) return;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
        } else {
            ::close(fd);
            fd = -1;
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    CliRun run_;  // what was read so far
};

inline CliRun runCli(std::vector<std::string> args) { return CliProcess(std::move(args)).finish(); }

}  // namespace zarvel::cli::testing
