#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

// Starting and stopping the project's own programs as child processes, for the tests and
// benchmarks that run them whole.
namespace zarvel::child_process {

// Starts `program` with `args`, its standard output on `stdoutFd` and its standard error on
// `stderrFd` (left as this process's own when -1). Returns the child's pid, or -1 if it could not
// start.
inline pid_t spawnChild(const std::string& program, std::vector<std::string> args, int stdoutFd,
                        int stderrFd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Kills the child if it still runs and reaps it, so that no test leaves a process behind.
inline void killChild(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

}  // namespace zarvel::child_process
