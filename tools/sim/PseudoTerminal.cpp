/*
 * Wraps a Linux pseudo-terminal for the simulator. The constructor opens the master, holds the
 * slave open, puts the slave in raw mode at the module's line through termios2, and sets an
 * inotify watch for closes of the slave. The owner then reads and writes masterFd(), waits on
 * closeWatchFd() and calls releaseClosedPeer() when it fires, and may query peerLineSettings() at
 * any time. All three descriptors stay open until destruction.
 */
#include "tools/sim/PseudoTerminal.h"

// termios2 (struct and ioctls) for rates beyond the B-constants; <termios.h> would clash with it.
#include <asm/termbits.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zarvel::sim {

namespace {

// Reads errno at the throw, so it must be called straight after the failing call, before anything
// else can change errno.
[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void makeRaw(termios2& t, const LineSettings& line) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CBAUD is cleared and BOTHER set so the kernel takes c_ispeed and c_ospeed as the rate in
    // bits per second; this is how a rate such as 56000, which has no B-constant, gets through.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CBAUD | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER;
    if (line.framing.parity != Parity::None) t.c_cflag |= PARENB;
    if (line.framing.parity == Parity::Odd) t.c_cflag |= PARODD;
    // Any setting other than One gets two stop bits, and data bits are always eight.
    if (line.framing.stopBits != StopBits::One) t.c_cflag |= CSTOPB;
    t.c_ispeed = static_cast<speed_t>(line.baud);
    t.c_ospeed = static_cast<speed_t>(line.baud);
    // VMIN 1 and VTIME 0: a read waits for at least one byte, with no timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

LineSettings lineOf(const termios2& t) {
    LineSettings line;
    line.baud = static_cast<int>(t.c_ospeed);
    // CS8 and any unexpected size both read as 8 data bits; parity stays at LineSettings' default
    // unless PARENB is set.
    switch (t.c_cflag & CSIZE) {
        case CS5:
            line.framing.dataBits = 5;
            break;
        case CS6:
            line.framing.dataBits = 6;
            break;
        case CS7:
            line.framing.dataBits = 7;
            break;
        default:
            line.framing.dataBits = 8;
            break;
    }
    if (t.c_cflag & PARENB) line.framing.parity = (t.c_cflag & PARODD) ? Parity::Odd : Parity::Even;
    line.framing.stopBits = (t.c_cflag & CSTOPB) ? StopBits::Two : StopBits::One;
    return line;
}

}  // namespace

PseudoTerminal::PseudoTerminal(const LineSettings& line) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) fail("posix_openpt");
    try {
        if (grantpt(master_) != 0) fail("grantpt");
        if (unlockpt(master_) != 0) fail("unlockpt");
        char name[128];
        if (const int err = ptsname_r(master_, name, sizeof name); err != 0) {
            // ptsname_r returns its error rather than setting errno, so the error is copied into
            // errno for fail().
            errno = err;
            fail("ptsname_r");
        }
        slavePath_ = name;
        heldSlave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (heldSlave_ < 0) fail("open of the pseudo-terminal's slave side");
        termios2 t{};
        if (ioctl(heldSlave_, TCGETS2, &t) != 0) fail("TCGETS2");
        makeRaw(t, line);
        if (ioctl(heldSlave_, TCSETS2, &t) != 0) fail("TCSETS2");
        closeWatch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (closeWatch_ < 0) fail("inotify_init1");
        // Both close kinds are watched, since the other end may have opened the slave read-only or
        // read-write.
        if (inotify_add_watch(closeWatch_, name, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
            fail("inotify_add_watch on the pseudo-terminal's slave side");
        }
        const int flags = fcntl(master_, F_GETFL);
        if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) fail("fcntl");
    } catch (...) {
        if (closeWatch_ >= 0) ::close(closeWatch_);
        if (heldSlave_ >= 0) ::close(heldSlave_);
        ::close(master_);
        throw;
    }
}

PseudoTerminal::~PseudoTerminal() {
    ::close(closeWatch_);
    ::close(heldSlave_);
    ::close(master_);
}

void PseudoTerminal::releaseClosedPeer() {
    alignas(inotify_event) char events[4096];
    // Drains every pending notice so the non-blocking watch stops reporting readable; the loop
    // ends when read returns -1 with EAGAIN. However many closes queued up, one clear of the mark
    // covers them all.
    while (read(closeWatch_, events, sizeof events) > 0) {
    }
    // The mark is one flag of the slave's terminal; clearing it from our own slave descriptor
    // works for every user, whoever set it.
    ioctl(heldSlave_, TIOCNXCL);
}

std::optional<LineSettings> PseudoTerminal::peerLineSettings() const {
    // On a master, the terminal ioctls act on the slave's settings.
    termios2 t{};
    if (ioctl(master_, TCGETS2, &t) != 0) return std::nullopt;
    return lineOf(t);
}

}  // namespace zarvel::sim
