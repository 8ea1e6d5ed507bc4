/*
 * Serves the serial-library routines for network ports by keeping an OpenPort record per open port
 * number in ports_ and handing each routine's work to that record's ServerConnection. sio_open
 * reads the address from the port's ports-folder entry and goes through openAddress, which
 * connects while watching both the library-wide cancel and the port's own cancel, and inserts the
 * record only once the connection is made. Results pass through outcome, which notes failures in
 * failures_ for lastFailure and failureWords. portCancels_ and failures_ each have their own lock,
 * apart from the table's lock.
 */
#include "platform/NetworkSerialLibrary.h"

#include <utility>

#include "platform/PortPaths.h"

namespace zarvel {

namespace {

// A failure's words for the user, after where the port is: "tcp://10.0.0.5:4001: ...".
NetworkFailure at(const NetworkAddress& address, const NetworkFailure& failure) {
    return {failure.kind, address.text() + ": " + failure.words};
}

}  // namespace

NetworkSerialLibrary::NetworkSerialLibrary(Options options) : options_(options) {}

NetworkSerialLibrary::~NetworkSerialLibrary() = default;

// Replaces the port's noted failure; an empty NetworkFailure (Kind::None) clears it, as
// openAddress does at the start of each open.
void NetworkSerialLibrary::fail(int port, NetworkFailure failure) {
    const std::lock_guard lock(failuresLock_);
    failures_[port] = std::move(failure);
}

// Passes on the result of the port's connection, noting a failure for lastFailure: the one the
// connection gave, or, for a connection gone, how it ended (that reads as a device gone).
int NetworkSerialLibrary::outcome(int port, const OpenPort& open, int result,
                                  const NetworkFailure& failure) {
    // A kBadPort result outranks any failure passed in: it is always noted as ConnectionLost, in
    // the connection's own words for how it ended.
    if (result == sio::kBadPort) {
        fail(port, at(open.address, {NetworkFailure::Kind::ConnectionLost,
                                     "connection lost: " + open.connection->lostWords()}));
    } else if (failure.kind != NetworkFailure::Kind::None) {
        // A result with no failure leaves the earlier note in place, so lastFailure keeps
        // reporting it.
        fail(port, at(open.address, failure));
    }
    return result;
}

NetworkFailure NetworkSerialLibrary::lastFailure(int port) {
    const std::lock_guard lock(failuresLock_);
    const auto it = failures_.find(port);
    // A port that never failed, or was cleared by openAddress, gives Kind::None with empty words.
    return it == failures_.end() ? NetworkFailure{} : it->second;
}

std::optional<NetworkAddress> NetworkSerialLibrary::addressOf(int port) {
    const OpenPort* open = ports_.find(port);
    return open ? std::optional(open->address) : std::nullopt;
}

int NetworkSerialLibrary::sio_open(int port) {
    // An open port answers kPortBusy without its entry being read.
    if (ports_.find(port)) return sio::kPortBusy;
    const auto address = networkAddressForPort(port);
    if (!address) {
        // Every reason networkAddressForPort gives nothing (no entry, a symlink or device,
        // malformed text) lands here, e.g. "COM5 holds no network address".
        fail(port, {NetworkFailure::Kind::NoAddress, portName(port) + " holds no network address"});
        return sio::kBadPort;
    }
    return openAddress(port, *address);
}

int NetworkSerialLibrary::openAddress(int port, const NetworkAddress& address) {
    // Checked again because openAddress is also called directly, not only from sio_open.
    if (ports_.find(port)) return sio::kPortBusy;
    fail(port, {});
    OpenPort open;
    open.address = address;
    // Taken from portCancels_ when it already exists, so a cancelPortWaits that came before this
    // open ends the connect too.
    open.portCancel = portCancel(port);
    NetworkFailure failure;
    // The connect runs without the table lock held; on success `open.connection` holds the
    // connection.
    const int opened =
        ServerConnection::open(address, options_.connectTimeoutMs, options_.confirmTimeoutMs,
                               {cancel_.fd(), open.portCancel->fd()}, open.connection, failure);
    if (opened != sio::kOk) {
        // A cancelled open notes nothing, so lastFailure stays at Kind::None after the clear
        // above.
        if (opened != sio::kCancelled) fail(port, at(address, failure));
        return opened;
    }
    // try_emplace leaves `open` untouched when the key exists, so that connection is destroyed on
    // return.
    return ports_.locked([&](auto& ports) {
        // Another thread may have opened it meanwhile: this connection then closes.
        return ports.try_emplace(port, std::move(open)).second ? sio::kOk : sio::kPortBusy;
    });
}

int NetworkSerialLibrary::sio_close(int port) {
    // Erasing the record destroys its connection; the port's cancel goes too, so the next open
    // makes a new one.
    ports_.locked([port](auto& ports) { ports.erase(port); });
    const std::lock_guard lock(portCancelsLock_);
    portCancels_.erase(port);
    return sio::kOk;
}

int NetworkSerialLibrary::sio_ioctl(int port, int baudCode, int mode) {
    OpenPort* open = ports_.find(port);
    if (!open) return sio::kBadPort;
    // Both checks come before anything is sent to the server.
    const auto rate = sio::rateOfBaudCode(baudCode);
    if (!rate || !sio::knownMode(mode)) return sio::kBadParameter;
    NetworkFailure failure;
    const int set = open->connection->setLine(*rate, mode, open->writeTimeoutMs, failure);
    // On a raw port the rate only describes the server's line (it sets the timeouts).
    if (set == sio::kOk) open->rate = *rate;
    return outcome(port, *open, set, failure);
}

int NetworkSerialLibrary::sio_flowctrl(int port, int mode) {
    OpenPort* open = ports_.find(port);
    if (!open) return sio::kBadPort;
    constexpr int kBoth = sio::kFlowHardware | sio::kFlowSoftware;
    // Any bit outside the two flow modes gives kBadParameter; mode 0 asks for no flow control.
    if ((mode & ~kBoth) != 0) return sio::kBadParameter;
    return outcome(port, *open, open->connection->setFlowControl(mode, open->writeTimeoutMs));
}

int NetworkSerialLibrary::sio_DTR(int port, int mode) {
    OpenPort* open = ports_.find(port);
    if (!open) return sio::kBadPort;
    if (mode != 0 && mode != 1) return sio::kBadParameter;
    return outcome(port, *open, open->connection->setDtr(mode == 1, open->writeTimeoutMs));
}

int NetworkSerialLibrary::sio_RTS(int port, int mode) {
    OpenPort* open = ports_.find(port);
    if (!open) return sio::kBadPort;
    if (mode != 0 && mode != 1) return sio::kBadParameter;
    return outcome(port, *open, open->connection->setRts(mode == 1, open->writeTimeoutMs));
}

int NetworkSerialLibrary::sio_getbaud(int port) {
    const OpenPort* open = ports_.find(port);
    if (!open) return sio::kBadPort;
    // kLineNotSet until a sio_ioctl has succeeded on this open.
    return open->rate.value_or(sio::kLineNotSet);
}

int NetworkSerialLibrary::sio_GetWriteTimeouts(int port, std::int32_t& timeoutMs) {
    return ports_.writeTimeout(port, timeoutMs);
}

int NetworkSerialLibrary::sio_SetWriteTimeouts(int port, std::int32_t timeoutMs) {
    return ports_.setWriteTimeout(port, timeoutMs);
}

int NetworkSerialLibrary::sio_write(int port, const std::uint8_t* data, int length) {
    OpenPort* open = ports_.find(port);
    if (!open) return sio::kBadPort;
    if (length < 0 || (length > 0 && !data)) return sio::kBadParameter;
    // Checked before the zero-length case, so a lost connection reports kBadPort, noted as
    // ConnectionLost, even for length 0.
    if (open->connection->lost()) return outcome(port, *open, sio::kBadPort);
    if (length == 0) return 0;
    return outcome(
        port, *open,
        open->connection->write(data, static_cast<std::size_t>(length), open->writeTimeoutMs));
}

int NetworkSerialLibrary::sio_read(int port, std::uint8_t* buffer, int length) {
    OpenPort* open = ports_.find(port);
    if (!open) return sio::kBadPort;
    if (length < 0 || (length > 0 && !buffer)) return sio::kBadParameter;
    if (length == 0) return 0;
    // A kBadPort from the read, the connection closed or reset, is noted as ConnectionLost through
    // outcome.
    return outcome(port, *open, open->connection->read(buffer, static_cast<std::size_t>(length)));
}

int NetworkSerialLibrary::waitReadable(int port, std::int32_t timeoutMs) {
    OpenPort* open = ports_.find(port);
    if (!open) return sio::kBadPort;
    if (timeoutMs < 0) return sio::kBadParameter;
    // Not passed through outcome, so this wait notes no failure.
    return open->connection->waitReadable(deadlineAfter(timeoutMs));
}

// Watches only the library-wide cancel: cancelPortWaits does not end this pause.
int NetworkSerialLibrary::pauseCancellably(std::int32_t timeoutMs) {
    if (timeoutMs < 0) return sio::kBadParameter;
    // No descriptor but the cancel: ppoll passes over the negative one.
    switch (waitFor(-1, 0, {cancel_.fd()}, deadlineAfter(timeoutMs))) {
        case Wait::Cancelled:
            return sio::kCancelled;
        case Wait::Failed:
            return sio::kSystemError;
        case Wait::Ready:
        case Wait::TimedOut:
            // Ready and TimedOut both mean the pause ran its course.
            break;
    }
    return sio::kOk;
}

int NetworkSerialLibrary::discardInput(int port) {
    OpenPort* open = ports_.find(port);
    if (!open) return sio::kBadPort;
    // The bytes here are thrown away whether or not the server's purge went out.
    open->connection->purgeServerInput(open->writeTimeoutMs);
    // Drops what the connection already received but has not handed out, then the base class's
    // discard runs for the port.
    open->connection->dropReceived();
    return SerialLibrary::discardInput(port);
}

// This runs in signal handlers.
void NetworkSerialLibrary::cancelWaits() { cancel_.raise(); }

// Makes the port's cancel when none exists yet, so the raise also holds for an open still to come.
void NetworkSerialLibrary::cancelPortWaits(int port) { portCancel(port)->raise(); }

// The port's own cancel, made on first use: a cancel that comes before the open still ends it.
std::shared_ptr<CancelSignal> NetworkSerialLibrary::portCancel(int port) {
    const std::lock_guard lock(portCancelsLock_);
    // operator[] inserts an empty pointer on first use, filled on the next line; every later
    // caller gets the same CancelSignal until sio_close erases it.
    auto& cancel = portCancels_[port];
    if (!cancel) cancel = std::make_shared<CancelSignal>();
    return cancel;
}

}  // namespace zarvel
