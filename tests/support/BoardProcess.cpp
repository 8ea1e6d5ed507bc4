/*
 * Runs the board program as a child through env, so that the given environment settings apply and
 * the pid is the board's own. Its stdout is discarded and its stderr goes to a file in a private
 * temporary folder. The constructor spawns the child, then polls that file every 20 ms until the
 * listening line gives the port, the child exits, or 20 s pass. In the last two cases port_ stays
 * 0. stop() sends SIGTERM and then kills the child if it is still running after 10 s. The
 * destructor stops the child before removing the folder.
 */
#include "tests/support/BoardProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <system_error>
#include <thread>

#include "tests/support/ChildProcess.h"

namespace zarvel::testing {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartDeadline = std::chrono::seconds(20);
constexpr auto kStopDeadline = std::chrono::seconds(10);
constexpr char kEnv[] = "/usr/bin/env";

}  // namespace

BoardProcess::BoardProcess(const std::string& program, const std::vector<std::string>& options,
                           const std::vector<std::string>& environment) {
    // mkdtemp fills in the XXXXXX in place, so pattern names the created folder afterwards. If it
    // fails, folder_ stays empty and pid_ stays -1, so started() is false and the destructor
    // removes nothing.
    std::string pattern = (std::filesystem::temp_directory_path() / "zarvel-board-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;
    folder_ = pattern;
    const int errFd =
        ::open((folder_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // env sets the environment and becomes the board itself: the pid is the board's.
    std::vector<std::string> arguments = environment;
    arguments.push_back(program);
    arguments.insert(arguments.end(), {"--listen", "127.0.0.1:0"});
    arguments.insert(arguments.end(), options.begin(), options.end());
    pid_ = child_process::spawnChild(kEnv, arguments, nullFd, errFd);
    ::close(errFd);
    ::close(nullFd);
    if (pid_ < 0) return;
    static const std::regex listening(R"(zarvel-board: listening on https?://127\.0\.0\.1:(\d+)/)");
    const auto end = Clock::now() + kStartDeadline;
    while (Clock::now() < end) {
        std::smatch match;
        // The whole file is reread on each pass, so a line written in pieces is found once it is
        // complete.
        const std::string output = errorOutput();
        if (std::regex_search(output, match, listening)) {
            port_ = static_cast<std::uint16_t>(std::stoi(match[1]));
            return;
        }
        // A child that ended is reaped here and pid_ becomes -1, so a later stop() returns -1
        // without sending a signal.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

BoardProcess::~BoardProcess() {
    stop();
    // This runs after stop(), so the child no longer writes into the folder while it is removed.
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::string BoardProcess::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string BoardProcess::errorOutput() const {
    std::ifstream in(folder_ / "stderr");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int BoardProcess::stop() {
    // This covers a child that never started or was already reaped.
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    const auto end = Clock::now() + kStopDeadline;
    while (Clock::now() < end) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // A child ended by a signal, including an unhandled SIGTERM, also gives -1.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // killChild sends SIGKILL, reaps the child and sets pid_ to -1, so a second stop() returns -1
    // at once.
    child_process::killChild(pid_);
    return -1;
}

}  // namespace zarvel::testing
