/*
 * Wraps send() through the linker's __wrap_send/__real_send pair, so a test can cap how many bytes
 * this thread's sends accept. The budget is thread_local and unset by default.
 */
#include "tests/platform/SendLimiter.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>

namespace {

thread_local std::optional<std::size_t> budget;

}  // namespace

extern "C" ssize_t __real_send(int fd, const void* data, size_t length, int flags);

extern "C" ssize_t __wrap_send(int fd, const void* data, size_t length, int flags) {
    if (!budget) return __real_send(fd, data, length, flags);
    if (*budget == 0) {
        errno = EAGAIN;
        return -1;
    }
    // For example, a budget of 10 and a 25-byte send passes 10 bytes, which leaves 0, so the next
    // call gets EAGAIN.
    const ssize_t sent = __real_send(fd, data, std::min(length, *budget), flags);
    if (sent > 0) *budget -= static_cast<std::size_t>(sent);
    return sent;
}

namespace zarvel::testing {

void limitSendsOnThisThread(std::optional<std::size_t> bytes) { budget = bytes; }

}  // namespace zarvel::testing
