/*
 * Intercepts every ioctl of the test program through the GNU linker's --wrap convention, with
 * __wrap_ioctl standing in front of __real_ioctl. Each TCSETS2 request has its c_cflag noted.
 * While pretending is on, TIOCGSERIAL and TIOCSSERIAL are answered from the shared atomics without
 * reaching the kernel. The zarvel::testing functions read those atomics and reset them, so
 * pretendSerialDriver should come before the code under test asks for serial information.
 */
#include "tests/platform/IoctlRecorder.h"

#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cstdarg>

namespace {

std::atomic<unsigned> lastControlFlags{0};
std::atomic<bool> pretending{false};
std::atomic<bool> serialFlagsSet{false};
std::atomic<int> lastSerialFlags{0};
std::atomic<int> deviceSerialFlags{0};

}  // namespace

extern "C" int __real_ioctl(int fd, unsigned long request, ...);

extern "C" int __wrap_ioctl(int fd, unsigned long request, ...) {
    va_list rest;
    va_start(rest, request);
    // Only one optional argument is read, as a pointer, and it is handed on unchanged to the real
    // call.
    void* argument = va_arg(rest, void*);
    va_end(rest);
    // Recorded before the real call and whether or not pretending is on, so the flags are kept as
    // asked even when the driver alters them.
    if (request == TCSETS2 && argument) {
        lastControlFlags = static_cast<const termios2*>(argument)->c_cflag;
    }
    if (pretending && argument && (request == TIOCGSERIAL || request == TIOCSSERIAL)) {
        auto* info = static_cast<serial_struct*>(argument);
        if (request == TIOCGSERIAL) {
            *info = serial_struct{};
            info->type = PORT_16550A;
            info->flags = deviceSerialFlags;
        } else {
            // Stored as the device's flags, so the next TIOCGSERIAL returns them as a driver that
            // kept them would.
            deviceSerialFlags = info->flags;
            lastSerialFlags = info->flags;
            serialFlagsSet = true;
        }
        // Success without calling the real ioctl.
        return 0;
    }
    return __real_ioctl(fd, request, argument);
}

namespace zarvel::testing {

unsigned lastRequestedControlFlags() { return lastControlFlags; }

void pretendSerialDriver(bool on, int flagsFound) {
    pretending = on;
    // Clears the mark, so lastSerialFlagsSet stays empty until a new TIOCSSERIAL arrives.
    serialFlagsSet = false;
    deviceSerialFlags = flagsFound;
}

int pretendedSerialFlags() { return deviceSerialFlags; }

std::optional<int> lastSerialFlagsSet() {
    if (!serialFlagsSet) return std::nullopt;
    return lastSerialFlags.load();
}

}  // namespace zarvel::testing
