#include "tests/platform/IoctlRecorder.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cstdarg>

namespace {

std::atomic<unsigned> lastControlFlags{0};

}  // namespace

extern "C" int __real_ioctl(int fd, unsigned long request, ...);

extern "C" int __wrap_ioctl(int fd, unsigned long request, ...) {
    va_list rest;
    va_start(rest, request);
    void* argument = va_arg(rest, void*);
    va_end(rest);
    if (request == TCSETS2 && argument) {
        lastControlFlags = static_cast<const termios2*>(argument)->c_cflag;
    }
    return __real_ioctl(fd, request, argument);
}

namespace zarvel::testing {

unsigned lastRequestedControlFlags() { return lastControlFlags; }

}  // namespace zarvel::testing
