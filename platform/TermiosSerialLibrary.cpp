#include "platform/TermiosSerialLibrary.h"

// The kernel's own terminal definitions: struct termios2 with BOTHER sets any rate in bits per
// second, 7200 included, which has no B-constant. <termios.h> is left out on purpose: its
// struct termios and flag macros clash with these.
#include <asm/termbits.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "platform/PortPaths.h"

namespace zarvel {

namespace {

// The library's failure value for an errno of the operating system.
int failureFor(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
        case EISDIR:
        case ENXIO:
        case ENODEV:
        case EIO:  // the device went away (unplugged adapter, closed pseudo-terminal)
            return sio::kBadPort;
        case EACCES:
        case EPERM:
        case EROFS:
            return sio::kNoPermission;
        case EBUSY:
        case EWOULDBLOCK:
            return sio::kPortBusy;
        default:
            return sio::kSystemError;
    }
}

// /dev/ttyS* nodes (major 4, minors from 64) exist whether or not a UART answers behind them;
// the driver reports the missing ones as PORT_UNKNOWN. Listing them would offer 32 dead ports.
bool isPhantomUart(int fd) {
    constexpr unsigned kTtyMajor = 4;
    constexpr unsigned kFirstSerialMinor = 64;
    struct stat node {};
    if (fstat(fd, &node) != 0) return false;
    if (major(node.st_rdev) != kTtyMajor || minor(node.st_rdev) < kFirstSerialMinor) return false;
    serial_struct info{};
    return ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type == PORT_UNKNOWN;
}

bool readSettings(int fd, termios2& settings) { return ioctl(fd, TCGETS2, &settings) == 0; }
bool writeSettings(int fd, const termios2& settings) { return ioctl(fd, TCSETS2, &settings) == 0; }

// Raw bytes both ways (what cfmakeraw does), no flow control, the modem lines ignored, and reads
// that return at once with whatever is there (VMIN 0, VTIME 0).
bool setRawMode(int fd) {
    termios2 settings{};
    if (!readSettings(fd, settings)) return false;
    settings.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                  IXOFF | IXANY | INPCK);
    settings.c_oflag &= ~tcflag_t(OPOST);
    settings.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~tcflag_t(CSIZE | PARENB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    return writeSettings(fd, settings);
}

// Takes the freshly opened node as this program's port: a terminal, really present, and held by
// nobody else. The advisory lock comes before TIOCEXCL so that a refused second open leaves the
// holder's exclusive flag alone.
int claimPort(int fd) {
    if (!isatty(fd)) return sio::kBadPort;
    if (isPhantomUart(fd)) return sio::kBadPort;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return failureFor(errno);
    // Keeps out other programs that open the device without taking the lock (root ignores it).
    if (ioctl(fd, TIOCEXCL) != 0) return failureFor(errno);
    if (!setRawMode(fd)) {
        const int failure = failureFor(errno);
        ioctl(fd, TIOCNXCL);
        return failure;
    }
    return sio::kOk;
}

// The c_cflag bits of a character format (a sio::knownMode): data bits, stop bits, parity.
tcflag_t characterFormatFlags(int mode) {
    static constexpr tcflag_t kDataBits[] = {CS5, CS6, CS7, CS8};
    tcflag_t flags = kDataBits[mode & sio::kDataBitsMask];
    if ((mode & sio::kStopBitsMask) == sio::kStopBits2) flags |= CSTOPB;
    switch (mode & sio::kParityMask) {
        case sio::kParityNone:
            break;
        case sio::kParityOdd:
            flags |= PARENB | PARODD;
            break;
        case sio::kParityEven:
            flags |= PARENB;
            break;
        // CMSPAR makes the parity bit fixed: always 1 with PARODD (mark), always 0 without (space).
        case sio::kParityMark:
            flags |= PARENB | CMSPAR | PARODD;
            break;
        case sio::kParitySpace:
            flags |= PARENB | CMSPAR;
            break;
    }
    return flags;
}

// A driver that cannot produce a rate falls back to another one and reports that; within 2 % is
// the same rate to the far end's UART.
bool rateTaken(std::uint32_t requested, std::uint32_t inEffect) {
    const auto difference = requested > inEffect ? requested - inEffect : inEffect - requested;
    return difference * 50 <= requested;
}

// True when the device behind the descriptor has gone: an unplugged USB adapter is hung up, a
// pseudo-terminal whose other side closed reports the same. Reads there return 0 as if idle.
bool lineHungUp(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Asks the driver to hand received bytes on at once instead of batching them (a USB adapter
// otherwise holds them for its latency timer). Drivers without the request (a pseudo-terminal)
// or refusing it leave the port as it is: it works, only with more delay. Gives the device's
// serial flags as they were found when it changed them, for restoreSerialFlags at close.
std::optional<int> requestLowLatency(int fd) {
    serial_struct info{};
    if (ioctl(fd, TIOCGSERIAL, &info) != 0) return std::nullopt;
    if (info.flags & ASYNC_LOW_LATENCY) return std::nullopt;
    const int found = info.flags;
    info.flags |= ASYNC_LOW_LATENCY;
    if (ioctl(fd, TIOCSSERIAL, &info) != 0) return std::nullopt;
    return found;
}

// Puts the device's serial flags back as they were found on open: the adapter outlives this
// program and must not stay changed.
void restoreSerialFlags(int fd, int flags) {
    serial_struct info{};
    if (ioctl(fd, TIOCGSERIAL, &info) != 0) return;
    info.flags = flags;
    ioctl(fd, TIOCSSERIAL, &info);
}

// Waits until the descriptor takes more bytes or reports a hang-up; false when the deadline
// passes first (or the wait itself fails). On a hang-up the write that follows fails and says why.
bool waitWritable(int fd, Deadline deadline) {
    return waitFor(fd, POLLOUT, {}, deadline) == Wait::Ready;
}

}  // namespace

// Gives the device up, its serial flags as found. The exclusive flag belongs to the device, not
// to the descriptor, and outlives this close while anyone else has the device open (the master
// side of a pseudo-terminal always does): left set, it would refuse this program's next open.
void TermiosSerialLibrary::releasePort(const OpenPort& open) {
    if (open.serialFlagsFound) restoreSerialFlags(open.fd, *open.serialFlagsFound);
    ioctl(open.fd, TIOCNXCL);
    ::close(open.fd);  // releases the advisory lock with the descriptor
}

TermiosSerialLibrary::TermiosSerialLibrary(Options options) : options_(options) {}

TermiosSerialLibrary::~TermiosSerialLibrary() {
    ports_.locked([](const auto& ports) {
        for (const auto& [port, open] : ports) releasePort(open);
    });
}

int TermiosSerialLibrary::sio_open(int port) {
    const std::filesystem::path device = devicePathForPort(port);
    if (device.empty()) return ports_.find(port) ? sio::kPortBusy : sio::kBadPort;
    return openDevice(port, device);
}

int TermiosSerialLibrary::openDevice(int port, const std::filesystem::path& device) {
    return ports_.locked([&](auto& ports) {
        if (ports.count(port)) return sio::kPortBusy;  // like a COM port: one handle at a time
        // Non-blocking: no waiting for carrier on open, and reads and writes never block.
        const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return failureFor(errno);
        if (const int claimed = claimPort(fd); claimed != sio::kOk) {
            ::close(fd);
            return claimed;
        }
        OpenPort opened;
        opened.fd = fd;
        if (options_.lowLatency) opened.serialFlagsFound = requestLowLatency(fd);
        ports[port] = opened;
        return sio::kOk;
    });
}

int TermiosSerialLibrary::sio_close(int port) {
    return ports_.locked([port](auto& ports) {
        const auto it = ports.find(port);
        if (it == ports.end()) return sio::kOk;
        releasePort(it->second);
        ports.erase(it);
        return sio::kOk;
    });
}

int TermiosSerialLibrary::sio_ioctl(int port, int baudCode, int mode) {
    const OpenPort* open = ports_.find(port);
    if (!open) return sio::kBadPort;
    const auto rateAskedFor = sio::rateOfBaudCode(baudCode);
    if (!rateAskedFor || !sio::knownMode(mode)) return sio::kBadParameter;
    const auto rate = static_cast<std::uint32_t>(*rateAskedFor);

    termios2 settings{};
    if (!readSettings(open->fd, settings)) return failureFor(errno);
    settings.c_cflag &= ~tcflag_t(CBAUD | CIBAUD | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    settings.c_cflag |= characterFormatFlags(mode) | BOTHER | (BOTHER << IBSHIFT);
    settings.c_ospeed = rate;
    settings.c_ispeed = rate;
    if (!writeSettings(open->fd, settings)) return failureFor(errno);

    // The driver may have put another rate in place of one its hardware cannot make.
    if (!readSettings(open->fd, settings)) return failureFor(errno);
    return rateTaken(rate, settings.c_ospeed) ? sio::kOk : sio::kBadParameter;
}

int TermiosSerialLibrary::sio_flowctrl(int port, int mode) {
    const OpenPort* open = ports_.find(port);
    if (!open) return sio::kBadPort;
    constexpr int kBoth = sio::kFlowHardware | sio::kFlowSoftware;
    const int hardware = mode & sio::kFlowHardware;
    const int software = mode & sio::kFlowSoftware;
    // Each kind is all or nothing: termios cannot flow-control one direction alone.
    if ((mode & ~kBoth) != 0 || (hardware != 0 && hardware != sio::kFlowHardware) ||
        (software != 0 && software != sio::kFlowSoftware)) {
        return sio::kBadParameter;
    }
    termios2 settings{};
    if (!readSettings(open->fd, settings)) return failureFor(errno);
    settings.c_cflag &= ~tcflag_t(CRTSCTS);
    settings.c_iflag &= ~tcflag_t(IXON | IXOFF);
    if (hardware) settings.c_cflag |= CRTSCTS;
    if (software) settings.c_iflag |= IXON | IXOFF;
    return writeSettings(open->fd, settings) ? sio::kOk : failureFor(errno);
}

int TermiosSerialLibrary::setModemLine(int port, int line, int mode) {
    const OpenPort* open = ports_.find(port);
    if (!open) return sio::kBadPort;
    if (mode != 0 && mode != 1) return sio::kBadParameter;
    if (ioctl(open->fd, mode == 1 ? TIOCMBIS : TIOCMBIC, &line) == 0) return sio::kOk;
    // A pseudo-terminal (and some adapters) has no modem-control lines: nothing to set.
    if (errno == ENOTTY || errno == EINVAL) return sio::kOk;
    return failureFor(errno);
}

int TermiosSerialLibrary::sio_DTR(int port, int mode) {
    return setModemLine(port, TIOCM_DTR, mode);
}

int TermiosSerialLibrary::sio_RTS(int port, int mode) {
    return setModemLine(port, TIOCM_RTS, mode);
}

int TermiosSerialLibrary::sio_getbaud(int port) {
    const OpenPort* open = ports_.find(port);
    if (!open) return sio::kBadPort;
    termios2 settings{};
    if (!readSettings(open->fd, settings)) return failureFor(errno);
    return static_cast<int>(settings.c_ospeed);
}

int TermiosSerialLibrary::sio_GetWriteTimeouts(int port, std::int32_t& timeoutMs) {
    return ports_.writeTimeout(port, timeoutMs);
}

int TermiosSerialLibrary::sio_SetWriteTimeouts(int port, std::int32_t timeoutMs) {
    return ports_.setWriteTimeout(port, timeoutMs);
}

int TermiosSerialLibrary::sio_write(int port, const std::uint8_t* data, int length) {
    const OpenPort* open = ports_.find(port);
    if (!open) return sio::kBadPort;
    if (length < 0 || (length > 0 && !data)) return sio::kBadParameter;
    // A monotonic deadline: the write returns within its timeout even if the far end never reads.
    const Deadline deadline = deadlineAfter(open->writeTimeoutMs);
    int written = 0;
    while (written < length) {
        const ssize_t n =
            ::write(open->fd, data + written, static_cast<std::size_t>(length - written));
        if (n > 0) {
            written += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return failureFor(errno);
        if (!waitWritable(open->fd, deadline)) return written > 0 ? written : sio::kWriteTimeout;
    }
    return written;
}

int TermiosSerialLibrary::sio_read(int port, std::uint8_t* buffer, int length) {
    const OpenPort* open = ports_.find(port);
    if (!open) return sio::kBadPort;
    if (length < 0 || (length > 0 && !buffer)) return sio::kBadParameter;
    if (length == 0) return 0;
    for (;;) {
        const ssize_t n = ::read(open->fd, buffer, static_cast<std::size_t>(length));
        if (n > 0) return static_cast<int>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return failureFor(errno);
        break;
    }
    return lineHungUp(open->fd) ? sio::kBadPort : 0;
}

int TermiosSerialLibrary::waitReadable(int port, std::int32_t timeoutMs) {
    const OpenPort* open = ports_.find(port);
    if (!open) return sio::kBadPort;
    if (timeoutMs < 0) return sio::kBadParameter;
    const Deadline deadline = deadlineAfter(timeoutMs);
    // Unlike waitFor, a timeout of 0 still reports bytes that are already there.
    for (;;) {
        pollfd entries[] = {{open->fd, POLLIN, 0}, {cancel_.fd(), POLLIN, 0}};
        const timespec wait = timeLeft(deadline);
        const int ready = ppoll(entries, cancel_.fd() >= 0 ? 2 : 1, &wait, nullptr);
        if (ready < 0 && errno == EINTR) continue;  // a signal's handler may have cancelled
        if (ready < 0) return failureFor(errno);
        if (entries[1].revents != 0) return sio::kCancelled;
        // Bytes, or a hang-up or error that the next read reports.
        if (entries[0].revents != 0) return 1;
        if (ready == 0) return 0;
    }
}

int TermiosSerialLibrary::discardInput(int port) {
    const OpenPort* open = ports_.find(port);
    if (!open) return sio::kBadPort;
    // The driver's queue first, then whatever reached the descriptor meanwhile.
    if (ioctl(open->fd, TCFLSH, TCIFLUSH) != 0) return failureFor(errno);
    return SerialLibrary::discardInput(port);
}

// This runs in signal handlers.
void TermiosSerialLibrary::cancelWaits() { cancel_.raise(); }

}  // namespace zarvel
