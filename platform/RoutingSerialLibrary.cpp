/*
 * Routes each port number to one of two member libraries, the local termios one or the network
 * one, and remembers in owners_ which of them opened the port. The open calls choose the library
 * (by the ports-folder entry, or by the call itself for openDevice and openAddress) and record it
 * only on success; every later call looks the port up with owner and forwards it. owners_ is
 * guarded by ownersLock_, held only for a lookup or an update and never across a library call.
 */
#include "platform/RoutingSerialLibrary.h"

namespace zarvel {

RoutingSerialLibrary::RoutingSerialLibrary(TermiosSerialLibrary::Options local,
                                           NetworkSerialLibrary::Options network)
    : local_(local), network_(network) {}

// The pointer is to local_ or network_, members that live as long as this object, so it stays
// valid once the lock is released.
SerialLibrary* RoutingSerialLibrary::owner(int port) {
    const std::lock_guard lock(ownersLock_);
    const auto it = owners_.find(port);
    return it == owners_.end() ? nullptr : it->second;
}

// Passes `result` back unchanged; only sio::kOk makes `library` the owner, so after a failed open,
// later calls on the port get sio::kBadPort.
int RoutingSerialLibrary::openWith(SerialLibrary& library, int port, int result) {
    if (result == sio::kOk) {
        const std::lock_guard lock(ownersLock_);
        owners_[port] = &library;
    }
    return result;
}

int RoutingSerialLibrary::sio_open(int port) {
    // A port already open here is busy whichever library holds it, and neither library is asked.
    if (owner(port)) return sio::kPortBusy;
    if (networkAddressForPort(port)) return openWith(network_, port, network_.sio_open(port));
    return openWith(local_, port, local_.sio_open(port));
}

int RoutingSerialLibrary::openDevice(int port, const std::filesystem::path& device) {
    if (owner(port)) return sio::kPortBusy;
    return openWith(local_, port, local_.openDevice(port, device));
}

int RoutingSerialLibrary::openAddress(int port, const NetworkAddress& address) {
    if (owner(port)) return sio::kPortBusy;
    return openWith(network_, port, network_.openAddress(port, address));
}

// Compares with network_'s address, so a port not open here reads false.
bool RoutingSerialLibrary::isNetworkPort(int port) { return owner(port) == &network_; }

int RoutingSerialLibrary::sio_close(int port) {
    SerialLibrary* library = owner(port);
    // A port not open here may have been cancelled while it connected: closing it ends that.
    if (!library) return network_.sio_close(port);
    // The entry is dropped after the library's close, whatever that returned, which frees the port
    // number for the next open.
    const int result = library->sio_close(port);
    const std::lock_guard lock(ownersLock_);
    owners_.erase(port);
    return result;
}

int RoutingSerialLibrary::sio_ioctl(int port, int baudCode, int mode) {
    SerialLibrary* library = owner(port);
    // This and each forwarding call below answer sio::kBadPort for a port with no owner, without
    // reaching either library.
    return library ? library->sio_ioctl(port, baudCode, mode) : sio::kBadPort;
}

int RoutingSerialLibrary::sio_flowctrl(int port, int mode) {
    SerialLibrary* library = owner(port);
    return library ? library->sio_flowctrl(port, mode) : sio::kBadPort;
}

int RoutingSerialLibrary::sio_DTR(int port, int mode) {
    SerialLibrary* library = owner(port);
    return library ? library->sio_DTR(port, mode) : sio::kBadPort;
}

int RoutingSerialLibrary::sio_RTS(int port, int mode) {
    SerialLibrary* library = owner(port);
    return library ? library->sio_RTS(port, mode) : sio::kBadPort;
}

int RoutingSerialLibrary::sio_getbaud(int port) {
    SerialLibrary* library = owner(port);
    return library ? library->sio_getbaud(port) : sio::kBadPort;
}

int RoutingSerialLibrary::sio_GetWriteTimeouts(int port, std::int32_t& timeoutMs) {
    SerialLibrary* library = owner(port);
    return library ? library->sio_GetWriteTimeouts(port, timeoutMs) : sio::kBadPort;
}

int RoutingSerialLibrary::sio_SetWriteTimeouts(int port, std::int32_t timeoutMs) {
    SerialLibrary* library = owner(port);
    return library ? library->sio_SetWriteTimeouts(port, timeoutMs) : sio::kBadPort;
}

int RoutingSerialLibrary::sio_write(int port, const std::uint8_t* data, int length) {
    SerialLibrary* library = owner(port);
    return library ? library->sio_write(port, data, length) : sio::kBadPort;
}

int RoutingSerialLibrary::sio_read(int port, std::uint8_t* buffer, int length) {
    SerialLibrary* library = owner(port);
    return library ? library->sio_read(port, buffer, length) : sio::kBadPort;
}

int RoutingSerialLibrary::waitReadable(int port, std::int32_t timeoutMs) {
    SerialLibrary* library = owner(port);
    return library ? library->waitReadable(port, timeoutMs) : sio::kBadPort;
}

// The network library's cancel is the one a station's pause between reconnects needs; cancelWaits
// reaches it as it reaches the local library.
int RoutingSerialLibrary::pauseCancellably(std::int32_t timeoutMs) {
    return network_.pauseCancellably(timeoutMs);
}

int RoutingSerialLibrary::discardInput(int port) {
    SerialLibrary* library = owner(port);
    return library ? library->discardInput(port) : sio::kBadPort;
}

void RoutingSerialLibrary::cancelWaits() {
    // Both are told because waits can be in progress in either library.
    local_.cancelWaits();
    network_.cancelWaits();
}

// A port not open here may be connecting to its server: that wait is the network library's.
void RoutingSerialLibrary::cancelPortWaits(int port) {
    SerialLibrary* library = owner(port);
    (library ? library : &network_)->cancelPortWaits(port);
}

bool RoutingSerialLibrary::listedWithoutOpening(int port) {
    // Reads only the ports-folder entry and connects to nothing; an entry without a network
    // address reads false.
    return networkAddressForPort(port).has_value();
}

bool RoutingSerialLibrary::lineSetByServer(int port) {
    const auto address = networkAddressForPort(port);
    // An RFC 2217 address reads false: its line is set through the connection.
    return address && address->kind == NetworkAddress::Kind::RawTcp;
}

}  // namespace zarvel
