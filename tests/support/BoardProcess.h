#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zarvel::testing {

// zarvel-board run whole, as a child process listening on a free port of 127.0.0.1
// (--listen 127.0.0.1:0): started with the given options and environment settings ("TZ=..."),
// waited for until it says where it listens, and ended by SIGTERM, as a service manager does.
// Its standard error goes to a file in a temporary folder, so that nothing it writes can block it.
class BoardProcess {
public:
    BoardProcess(const std::string& program, const std::vector<std::string>& options,
                 const std::vector<std::string>& environment = {});
    ~BoardProcess();
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;

    // Whether it said it listens; if not, errorOutput() says why.
    bool started() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by `path`.
    std::string url(const std::string& path = "/") const;
    // What it wrote on standard error so far.
    std::string errorOutput() const;

    // Sends SIGTERM and waits for the end; its exit status (-1: it had to be killed).
    int stop();

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace zarvel::testing
