#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace zarvel::testing {

// A private PostgreSQL 15 server for tests and benchmarks: a cluster made by initdb in a
// temporary folder, listening on 127.0.0.1 at a free port (and on a socket in that folder only),
// trusting the one user it was made with. Run as `nobody` when this process is root, since the
// server refuses root. Stopped by its pid and its folder removed when the object goes; the
// machine's own clusters are never touched.
class PostgresServer {
public:
    struct Options {
        // Skip flushing to disk: for tests, which lose nothing they need when the machine stops.
        // Benchmarks keep the server's durable default.
        bool durable = false;
    };

    PostgresServer() : PostgresServer(Options{}) {}
    explicit PostgresServer(Options options);
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Empty when the server runs; otherwise why not (binaries absent, initdb or start failed),
    // for a test to skip or fail with.
    const std::string& problem() const { return problem_; }
    bool binariesMissing() const { return binariesMissing_; }

    int port() const { return port_; }
    static constexpr const char* kUser = "zarvel";

    // Creates a database; returns "postgresql://zarvel@127.0.0.1:PORT/NAME", or an empty string
    // (with problem() set) when it cannot.
    std::string createDatabase(const std::string& name);

    // Stops the server (fast shutdown: its connections are cut) and starts it again on the same
    // folder and port. Each returns false, with problem() set, when it fails.
    bool stop();
    bool start();

    // The server's log so far, for failure messages.
    std::string log() const;

private:
    bool makeCluster();
    bool waitUntilReady();

    Options options_;
    std::filesystem::path folder_;
    int port_ = 0;
    pid_t pid_ = -1;
    bool binariesMissing_ = false;
    std::string problem_;
};

}  // namespace zarvel::testing
