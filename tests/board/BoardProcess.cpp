/*
 * Starts zarvel-board as a child process for tests: runBoard runs it to its end, while a
 * BoardProcess keeps it running. The constructor spawns the board with its standard error on a
 * pipe. It then starts a reader thread that appends every byte to errors_ under mutex_, notifies
 * changed_, and sets ended_ once the pipe closes. waitListening and waitExit both sleep on
 * changed_ with a bound, and waitExit reaps the pid only after ended_. The destructor kills a
 * board that still runs before it joins the reader, since the reader ends only when the pipe
 * closes.
 */
#include "tests/board/BoardProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>

extern char** environ;

namespace zarvel::testing {

namespace {

constexpr auto kStartDeadline = std::chrono::seconds(30);
constexpr auto kEndDeadline = std::chrono::seconds(30);
constexpr char kSetpriv[] = "/usr/bin/setpriv";

}  // namespace

std::string boardProgram() { return ZARVEL_BOARD_PATH; }

int runBoard(const std::vector<std::string>& arguments, const std::string& inputFile, int out) {
    std::vector<std::string> argv = {boardProgram()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inputFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    pid_t pid = -1;
    const bool spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // A failed spawn, a waitpid that returns anything but the pid, and death by a signal all give
    // -1.
    if (!spawned || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

BoardProcess::BoardProcess(std::vector<std::string> arguments, Options options) {
    std::vector<std::string> argv = {boardProgram()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The board may refuse what root may do; as the user nobody it has an ordinary user's rights.
    if (options.asNobody && geteuid() == 0) {
        // The wrapper goes in front, so args[0] becomes setpriv and the board's path follows "--":
        // {setpriv, --reuid=nobody, ..., --, board, --db, ...}.
        argv.insert(argv.begin(),
                    {kSetpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
    }
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    std::vector<char*> args, envs;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string& e : environment) envs.push_back(e.data());
    envs.push_back(nullptr);
    // On a failed spawn pid_ is -1. The write end is still closed below, so the reader sees end of
    // file at once and sets ended_.
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envs.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must close here, or the pipe never reports end of file
    // and ended_ is never set.
    close(pipeFds[1]);
    reader_ = std::thread([this, fd = pipeFds[0]] { collect(fd); });
}

BoardProcess::~BoardProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
}

void BoardProcess::collect(int fd) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried; end of file and any other error both end
        // collection.
        if (n < 0 && errno == EINTR) continue;
        std::lock_guard lock(mutex_);
        if (n <= 0) {
            ended_ = true;
            changed_.notify_all();
            break;
        }
        errors_.append(buffer, std::size_t(n));
        changed_.notify_all();
    }
    close(fd);
}

bool BoardProcess::waitListening() {
    static const std::regex listening("zarvel-board: listening on https?://[^ ]*:([0-9]+)/\n");
    std::unique_lock lock(mutex_);
    std::smatch match;
    changed_.wait_for(lock, kStartDeadline,
                      [&] { return std::regex_search(errors_, match, listening) || ended_; });
    if (!std::regex_search(errors_, match, listening)) return false;
    port_ = std::stoi(match[1]);
    return true;
}

int BoardProcess::stop(int signal) {
    if (pid_ > 0) kill(pid_, signal);
    return waitExit();
}

int BoardProcess::waitExit() {
    {
        std::unique_lock lock(mutex_);
        // Its standard error closes when it ends.
        if (!changed_.wait_for(lock, kEndDeadline, [&] { return ended_; })) return -1;
    }
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string BoardProcess::errors() {
    std::lock_guard lock(mutex_);
    return errors_;
}

}  // namespace zarvel::testing
