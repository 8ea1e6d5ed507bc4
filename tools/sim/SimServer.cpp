/*
 * Serves a simulated module on a pseudo-terminal: a poll loop waits on a stop signal descriptor, a
 * descriptor that reports a closed peer, and the master side. Bytes read from the master go to a
 * collector that cuts frames by silence, and each finished frame goes to the module. The module's
 * reply is split into timed parts and queued in a due-time map, and writes happen once their time
 * is reached. All timing uses a monotonic millisecond clock, and the poll timeout is the earliest
 * pending deadline.
 */
#include "tools/sim/SimServer.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <limits>

namespace zarvel::sim {

namespace {

// After the master reports a hang-up or an error, it is left alone this long, so that a
// pseudo-terminal in that state cannot turn the loop into a busy one.
constexpr std::uint64_t kMasterPauseMs = 100;

// Wall-clock local time as HH:MM:SS.mmm for log lines; the milliseconds are the epoch time modulo
// 1000, so 12:04:07 plus 1700000000123 ms since the epoch gives 12:04:07.123.
std::string clockText() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(ms.count()));
    return text;
}

}  // namespace

SimServer::SimServer(ModuleSimulator& module, PseudoTerminal& pty, const ServeSettings& settings,
                     LogSink log)
    : module_(module), pty_(pty), settings_(settings), log_(std::move(log)) {}

void SimServer::logLine(std::string_view tag, std::string_view text) {
    std::string line = clockText();
    line.append(" ").append(tag).append(" ").append(text);
    log_(line);
}

std::uint64_t SimServer::nowMs() const {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The stop descriptor is checked first, so a stop signal is acted on before any bytes waiting on
// the master are handled.
void SimServer::run(int stopFd) {
    for (;;) {
        std::uint64_t now = nowMs();
        const bool watchMaster = now >= masterPausedUntil_;
        std::array<pollfd, 3> fds = {
            {{stopFd, POLLIN, 0}, {pty_.closeWatchFd(), POLLIN, 0}, {pty_.masterFd(), POLLIN, 0}}};
        // While the master is paused, only the first two descriptors are polled, so a hung-up
        // master cannot wake the loop.
        const int ready = poll(fds.data(), watchMaster ? 3 : 2, pollTimeoutMs(now));
        if (ready < 0 && errno != EINTR) {
            logLine("--", std::string("stopping: poll failed: ") + std::strerror(errno));
            return;
        }
        // Time is read again because poll may have slept up to its timeout.
        now = nowMs();
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            signalfd_siginfo info{};
            const ssize_t n = read(stopFd, &info, sizeof info);
            // A swap or disconnect signal restarts the loop without touching the master this
            // round; any other signal, or a short read, stops serving.
            if (n == sizeof info && handleSignal(static_cast<int>(info.ssi_signo))) continue;
            const char* name =
                n == sizeof info ? sigabbrev_np(static_cast<int>(info.ssi_signo)) : nullptr;
            logLine("--", std::string("stopping on SIG") + (name ? name : "?"));
            return;
        }
        if (ready > 0 && (fds[1].revents & POLLIN)) pty_.releaseClosedPeer();
        if (ready > 0 && watchMaster && fds[2].revents != 0) readMaster(now);
        // Runs even when poll timed out, since a frame completes through silence rather than
        // through new bytes.
        if (auto frame = collector_.takeIfComplete(now)) handleFrame(*frame, now);
        writeDueParts(now);
    }
}

bool SimServer::handleSignal(int signal) {
    if (signal == SIGUSR1) {
        const std::uint16_t id = module_.replaceModule();
        logLine("--", "another module: random ID " + std::to_string(id) + ", factory settings, " +
                          describe(module_.line()));
        return true;
    }
    if (signal == SIGUSR2) {
        disconnected_ = !disconnected_;
        logLine("--", disconnected_ ? "module disconnected: nothing is heard or answered"
                                    : "module connected again");
        return true;
    }
    return false;
}

// Returns the wait until the earliest of the frame deadline, the first queued part and the end of
// a master pause; -1 means wait forever. For example, with now 1000 and a part due at 1250, the
// result is 250. Overdue work gives 0, and any wait is capped at 60000.
int SimServer::pollTimeoutMs(std::uint64_t now) const {
    std::uint64_t next = std::numeric_limits<std::uint64_t>::max();
    if (const auto due = collector_.deadline()) next = std::min(next, *due);
    if (!outbox_.empty()) next = std::min(next, outbox_.begin()->first);
    if (now < masterPausedUntil_) next = std::min(next, masterPausedUntil_);
    if (next == std::numeric_limits<std::uint64_t>::max()) return -1;
    return next <= now ? 0 : static_cast<int>(std::min<std::uint64_t>(next - now, 60000));
}

void SimServer::readMaster(std::uint64_t now) {
    // The gap follows the module's own rate, which a reset or restart may have changed.
    collector_.setGapMs(frameGapMs(module_.line()));
    std::array<std::uint8_t, 4096> buffer{};
    // Reads until the descriptor has nothing more (EAGAIN), so one wakeup drains everything
    // buffered.
    for (;;) {
        const ssize_t n = read(pty_.masterFd(), buffer.data(), buffer.size());
        if (n > 0) {
            collector_.add(buffer.data(), static_cast<std::size_t>(n), now);
            // Due at once: it leaves before any reply, which is due later.
            if (settings_.echo) outbox_.emplace(now, Bytes(buffer.begin(), buffer.begin() + n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        // End of file or EIO: no slave side at the moment.
        masterPausedUntil_ = now + kMasterPauseMs;
        return;
    }
}

void SimServer::handleFrame(const Bytes& frame, std::uint64_t now) {
    logLine("RX", GetHEXString(frame));
    if (disconnected_) {
        logLine("--", "no reply: the module is disconnected");
        return;
    }
    if (settings_.strict) {
        const auto peer = pty_.peerLineSettings();
        if (!peer || !linesMatch(module_.line(), *peer)) {
            logLine("--", "no reply: the other end is at " +
                              (peer ? describeRateAndStops(*peer) : std::string("?")) +
                              ", the module at " + describe(module_.line()));
            return;
        }
    }
    // The reply travels at the settings the request came in on, even if the request changes them.
    const LineSettings line = module_.line();
    // The module may change its own line settings here, which is why the line is captured first.
    const Outcome outcome = module_.handle(frame, now);
    ReplyTiming timing = settings_.timing;
    // A gap the module asks for replaces the configured split time for this reply only.
    if (outcome.splitGapMs != 0) timing.splitReplyMs = outcome.splitGapMs;
    for (ReplyPart& part : scheduleReply(outcome.reply, frame.size(), line, timing)) {
        // Parts with the same due time stay in the order they were scheduled, because multimap
        // inserts equal keys after the existing ones.
        outbox_.emplace(now + part.afterMs, std::move(part.bytes));
    }
    if (!outcome.note.empty()) logLine("--", outcome.note);
}

void SimServer::writeDueParts(std::uint64_t now) {
    while (!outbox_.empty() && outbox_.begin()->first <= now) {
        // The bytes are moved out before the entry is erased, because erase destroys the stored
        // vector.
        const Bytes bytes = std::move(outbox_.begin()->second);
        outbox_.erase(outbox_.begin());
        ssize_t n = -1;
        do {
            n = write(pty_.masterFd(), bytes.data(), bytes.size());
        } while (n < 0 && errno == EINTR);
        // A failed write counts as nothing written, so the whole part is reported as lost.
        const std::size_t written = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (written > 0) {
            logLine("TX",
                    GetHEXString(Bytes(bytes.begin(),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(written))));
        }
        // A real line never blocks the sender: what the other end has no room for is lost.
        if (written < bytes.size()) {
            logLine("--", std::to_string(bytes.size() - written) +
                              " bytes lost: the other end is not reading");
        }
    }
}

}  // namespace zarvel::sim
