/*
 * Provides waits bounded by steady-clock deadlines. waitFor polls a descriptor together with two
 * cancel descriptors and works out the time left again on each pass. A CancelSignal owns an
 * eventfd that raise makes readable for good, so every wait on it ends at once.
 */
#include "platform/BoundedWait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zarvel {

Deadline deadlineAfter(std::int32_t ms) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

timespec timeLeft(Deadline deadline) {
    using namespace std::chrono;
    const auto left =
        std::max(duration_cast<nanoseconds>(deadline - steady_clock::now()), nanoseconds::zero());
    const auto whole = duration_cast<seconds>(left);
    // Whole seconds plus the remaining nanoseconds: 1.5 s gives {1, 500000000}.
    return timespec{static_cast<time_t>(whole.count()), static_cast<long>((left - whole).count())};
}

Wait waitFor(int fd, short events, Cancels cancels, Deadline deadline) {
    for (;;) {
        // The deadline is checked before each poll, so retries after EINTR cannot stretch the
        // wait.
        if (std::chrono::steady_clock::now() >= deadline) return Wait::TimedOut;
        // ppoll passes over an entry with a negative descriptor.
        pollfd entries[] = {
            {fd, events, 0}, {cancels.library, POLLIN, 0}, {cancels.port, POLLIN, 0}};
        const timespec wait = timeLeft(deadline);
        const int ready = ppoll(entries, 3, &wait, nullptr);
        if (ready < 0 && errno == EINTR) continue;  // a signal's handler may have cancelled
        if (ready < 0) return Wait::Failed;
        // Cancels are checked before readiness, so a cancel wins even when data are waiting.
        if (entries[1].revents != 0 || entries[2].revents != 0) return Wait::Cancelled;
        if (entries[0].revents != 0) return Wait::Ready;
        if (ready == 0) return Wait::TimedOut;
    }
}

// Non-blocking, so raise never blocks. If eventfd fails, fd_ is -1, which every wait passes over.
CancelSignal::CancelSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CancelSignal::~CancelSignal() {
    // Only a descriptor that was created is closed.
    if (fd_ >= 0) ::close(fd_);
}

void CancelSignal::raise() const {
    // The count is never read back, so the descriptor stays readable.
    const std::uint64_t one = 1;
    // The result is not needed: the counter only has to be non-zero.
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

}  // namespace zarvel
