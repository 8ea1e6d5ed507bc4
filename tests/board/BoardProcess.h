#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// zarvel-board started as a process for a test: its standard error collected, the line that
// says where it listens waited for, and stopped by its pid (SIGTERM) with its exit status.
namespace zarvel::testing {

class BoardProcess {
public:
    struct Options {
        std::vector<std::string> environment;  // "NAME=VALUE" added to this process's own
        bool asNobody = false;                 // run as the user nobody when this process is root
    };

    explicit BoardProcess(std::vector<std::string> arguments)
        : BoardProcess(std::move(arguments), Options{}) {}
    BoardProcess(std::vector<std::string> arguments, Options options);
    ~BoardProcess();  // kills it if it still runs
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;

    // Waits (bounded) for "zarvel-board: listening on URL"; false if it ended or never said so.
    bool waitListening();
    int port() const { return port_; }
    pid_t pid() const { return pid_; }

    // Sends the signal and returns the exit status (-1 when it did not end by exiting).
    int stop(int signal);
    // Waits (bounded) for it to end by itself; its exit status, or -1.
    int waitExit();

    std::string errors();  // its standard error so far

private:
    void collect(int fd);

    pid_t pid_ = -1;
    int port_ = 0;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string errors_;
    bool ended_ = false;  // its standard error closed
};

// The built zarvel-board.
std::string boardProgram();

// Runs zarvel-board to its end, its standard input from a file and its standard output to `out`;
// its exit status, or -1.
int runBoard(const std::vector<std::string>& arguments, const std::string& inputFile, int out);

}  // namespace zarvel::testing
