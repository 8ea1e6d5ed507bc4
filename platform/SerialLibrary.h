#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zarvel {

struct NetworkAddress;

// The library's line-setting codes. sio_ioctl takes a baud code and a mode made by OR-ing one
// parity, one data-bits and one stop-bits code; each group has bits of its own.
namespace sio {

// Baud code n selects kBaudRates[n] bits per second. The window's line table names the first
// twenty; 56000, one of the module's rates, comes after them for callers that set rates by
// value (the command line).
inline constexpr std::array<std::int32_t, 21> kBaudRates = {
    50,   75,   110,   134,   150,   300,    600,    1200,   1800,   2400, 4800,
    7200, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600, 56000};

// The baud code that selects `rate`, or nothing when the library cannot make it.
constexpr std::optional<int> baudCodeOf(std::int32_t rate) {
    for (std::size_t code = 0; code < kBaudRates.size(); ++code) {
        if (kBaudRates[code] == rate) return static_cast<int>(code);
    }
    return std::nullopt;
}

// The rate baud code `code` selects, or nothing for a code the library does not know.
constexpr std::optional<std::int32_t> rateOfBaudCode(int code) {
    if (code < 0 || code >= static_cast<int>(kBaudRates.size())) return std::nullopt;
    return kBaudRates[static_cast<std::size_t>(code)];
}

inline constexpr int kParityMask = 0x38;  // bits 3..5
inline constexpr int kParityNone = 0;
inline constexpr int kParityOdd = 8;
inline constexpr int kParityEven = 24;
inline constexpr int kParityMark = 40;
inline constexpr int kParitySpace = 56;

inline constexpr int kDataBitsMask = 0x03;  // bits 0..1: code n means 5 + n data bits
inline constexpr int kDataBits5 = 0;
inline constexpr int kDataBits6 = 1;
inline constexpr int kDataBits7 = 2;
inline constexpr int kDataBits8 = 3;

inline constexpr int kStopBitsMask = 0x04;  // bit 2
inline constexpr int kStopBits1 = 0;
inline constexpr int kStopBits2 = 4;

// True when `mode` is one parity, one data-bits and one stop-bits code OR-ed together, and
// nothing else: a character format sio_ioctl takes.
constexpr bool knownMode(int mode) {
    if ((mode & ~(kParityMask | kDataBitsMask | kStopBitsMask)) != 0) return false;
    switch (mode & kParityMask) {
        case kParityNone:
        case kParityOdd:
        case kParityEven:
        case kParityMark:
        case kParitySpace:
            return true;
        default:
            return false;
    }
}

inline constexpr int kFlowHardware = 3;   // RTS/CTS
inline constexpr int kFlowSoftware = 12;  // XON/XOFF

// Results. 0 is success; every failure is negative.
inline constexpr int kOk = 0;
inline constexpr int kBadPort = -1;       // no such port, or the port is not open here
inline constexpr int kBadParameter = -2;  // a code or argument the library does not know
inline constexpr int kPortBusy = -3;      // another program (or this one) holds the port
inline constexpr int kNoPermission = -4;  // the device exists but may not be opened
inline constexpr int kSystemError = -5;   // the operating system refused the operation
inline constexpr int kWriteTimeout = -6;  // the write did not finish within the write timeout
inline constexpr int kCancelled = -7;     // a wait was cancelled (cancelWaits)
// A port on a serial device server that could not be reached: the name did not resolve, the
// connection was refused or timed out, the host is unreachable, or the server declined the com
// port option. The network library says which (NetworkSerialLibrary::lastFailure).
inline constexpr int kUnreachable = -8;
// The port has no rate to report: a port on a serial device server whose line has not been set
// (sio_ioctl) since it was opened.
inline constexpr int kLineNotSet = -9;

// A result in words, for messages: "no such port", "busy", "no permission", "refused by the
// operating system", ...; a value the library does not return reads "unknown result N".
inline std::string resultText(int result) {
    switch (result) {
        case kOk:
            return "done";
        case kBadPort:
            return "no such port";
        case kBadParameter:
            return "a setting the port does not take";
        case kPortBusy:
            return "busy";
        case kNoPermission:
            return "no permission";
        case kSystemError:
            return "refused by the operating system";
        case kWriteTimeout:
            return "the write did not finish in time";
        case kCancelled:
            return "cancelled";
        case kUnreachable:
            return "the server cannot be reached";
        case kLineNotSet:
            return "the line is not set yet";
    }
    return "unknown result " + std::to_string(result);
}

// Why a port does not open, in the words that follow its name: for a busy port the holder, for
// any other result the result's words ("cannot be opened: refused by the operating system").
// Absence and permission each caller words for its own case.
inline std::string openFailureWords(int result) {
    if (result == kPortBusy) return "busy: another program holds it";
    return "cannot be opened: " + resultText(result);
}

// What a user outside the group that owns serial devices does about it.
inline constexpr const char* kJoinDialoutWords =
    "sudo usermod -aG dialout $USER, then log in again";

}  // namespace sio

// The serial library the port object talks to: eleven routines, each taking the port number
// first (1 = COM1), and four more for callers that wait for a reply themselves instead of
// polling on a timer, and a few more for ports on serial device servers. Implementations: termios
// for real ports and pseudo-terminals, TCP for ports on serial device servers (raw or RFC 2217),
// the routing library that gives each port number to one of those two by its ports-folder entry
// (what the programs use), and an in-memory fake for unit tests.
class SerialLibrary {
public:
    virtual ~SerialLibrary() = default;

    // 0: the port is now open for this program; anything else: it is not.
    virtual int sio_open(int port) = 0;
    // Releases the port; harmless on a port that is not open.
    virtual int sio_close(int port) = 0;
    // Sets the rate (a baud code) and the character format (parity | data bits | stop bits).
    virtual int sio_ioctl(int port, int baudCode, int mode) = 0;
    // Flow control: kFlowHardware and/or kFlowSoftware, or 0 for none.
    virtual int sio_flowctrl(int port, int mode) = 0;
    // Modem-control lines: 1 = on, 0 = off.
    virtual int sio_DTR(int port, int mode) = 0;
    virtual int sio_RTS(int port, int mode) = 0;
    // The rate in effect in bits per second, or a negative failure value (sio::kLineNotSet when
    // the port has no rate yet).
    virtual int sio_getbaud(int port) = 0;
    // The longest time one write may take, in milliseconds.
    virtual int sio_GetWriteTimeouts(int port, std::int32_t& timeoutMs) = 0;
    virtual int sio_SetWriteTimeouts(int port, std::int32_t timeoutMs) = 0;
    // Sends the bytes, returning within the write timeout: the count written or a failure value.
    virtual int sio_write(int port, const std::uint8_t* data, int length) = 0;
    // Never waits: the count copied (> 0), 0 when nothing waits, or a negative failure value.
    virtual int sio_read(int port, std::uint8_t* buffer, int length) = 0;

    // A library written for the port object alone may keep the defaults of the four below: it
    // opens nothing by path and cannot wait.
    // Opens the device at `device` (an absolute path such as /dev/serial/by-id/...) as port
    // number `port`, in place of the device the number maps to; results as sio_open.
    virtual int openDevice(int /*port*/, const std::filesystem::path& /*device*/) {
        return sio::kBadPort;
    }
    // Blocks until bytes wait to be read or the line reports a failure (1: the next sio_read
    // returns the bytes or says what failed), the timeout passes (0), or waits are cancelled
    // (kCancelled); a failure value otherwise. Uses no CPU while it waits.
    virtual int waitReadable(int /*port*/, std::int32_t /*timeoutMs*/) {
        return sio::kBadParameter;
    }
    // Waits `timeoutMs` without a port, for a caller that tries a port again at a steady pace:
    // sio::kOk once the time has passed, kCancelled when waits are cancelled (at once, and for
    // every later one). A library that cannot wait so returns kBadParameter at once.
    virtual int pauseCancellably(std::int32_t /*timeoutMs*/) { return sio::kBadParameter; }
    // Throws away the bytes received and not yet read. A line that never falls silent is read
    // away only so far (64 KiB): what keeps coming is the reader's to skip.
    virtual int discardInput(int port) {
        std::uint8_t sink[256];
        int n = 0;
        for (int reads = 0; reads < 256 && (n = sio_read(port, sink, sizeof sink)) > 0; ++reads) {
        }
        return n < 0 ? n : sio::kOk;
    }
    // Makes every wait in progress, and every later one, return kCancelled at once. Safe to call
    // from a signal handler.
    virtual void cancelWaits() {}
    // Makes every wait on port `port` in progress (its open included, while it connects) and every
    // later one return kCancelled at once, until the port is next closed; other ports' waits go
    // on. For an owner that gives up the work on one port. A library that cannot cancel one
    // port's waits alone cancels them all, as cancelWaits does.
    virtual void cancelPortWaits(int /*port*/) { cancelWaits(); }

    // True when port number `port` is known to exist without opening it, so that a list of the
    // ports that can be opened names it without a trial open. A port on a serial device server is
    // such a port: opening it means connecting (seconds when the server does not answer), and
    // some servers take one client only, so a trial connection could take the port from a user
    // who holds it; whether it opens is found out, and told, when it is opened for use.
    virtual bool listedWithoutOpening(int /*port*/) { return false; }
    // True when port number `port`'s line is set on its serial device server alone (a raw TCP
    // port): the rate and framing sio_ioctl is given only describe it.
    virtual bool lineSetByServer(int /*port*/) { return false; }

    // Opens port number `port` on the serial device server at `address` (an address named in
    // place of a port number); results as sio_open. A library without network ports has none.
    virtual int openAddress(int /*port*/, const NetworkAddress& /*address*/) {
        return sio::kBadPort;
    }
    // Why the port's last open, setting or connection failed, in words that begin with where the
    // port is ("tcp://10.0.0.5:4001: connection refused"); empty when the result value says all,
    // as it does for a local port.
    virtual std::string failureWords(int /*port*/) { return {}; }
};

}  // namespace zarvel
