#pragma once

#include <map>
#include <mutex>

#include "platform/NetworkSerialLibrary.h"
#include "platform/TermiosSerialLibrary.h"

namespace zarvel {

// The serial library the programs use: port number n is a port on a serial device server when its
// ports-folder entry COM<n> is a file holding a network address (networkAddressForPort), and a
// local device otherwise (a symlink, or no entry: TermiosSerialLibrary's own mapping). Every call
// after the open goes to the library that opened the port; cancelWaits reaches both.
class RoutingSerialLibrary final : public SerialLibrary {
public:
    RoutingSerialLibrary() = default;
    RoutingSerialLibrary(TermiosSerialLibrary::Options local,
                         NetworkSerialLibrary::Options network);
    RoutingSerialLibrary(const RoutingSerialLibrary&) = delete;
    RoutingSerialLibrary& operator=(const RoutingSerialLibrary&) = delete;

    int sio_open(int port) override;
    int sio_close(int port) override;
    int sio_ioctl(int port, int baudCode, int mode) override;
    int sio_flowctrl(int port, int mode) override;
    int sio_DTR(int port, int mode) override;
    int sio_RTS(int port, int mode) override;
    int sio_getbaud(int port) override;
    int sio_GetWriteTimeouts(int port, std::int32_t& timeoutMs) override;
    int sio_SetWriteTimeouts(int port, std::int32_t timeoutMs) override;
    int sio_write(int port, const std::uint8_t* data, int length) override;
    int sio_read(int port, std::uint8_t* buffer, int length) override;

    int openDevice(int port, const std::filesystem::path& device) override;
    int waitReadable(int port, std::int32_t timeoutMs) override;
    int pauseCancellably(std::int32_t timeoutMs) override;
    int discardInput(int port) override;
    void cancelWaits() override;
    void cancelPortWaits(int port) override;
    // A port whose ports-folder entry holds a well-formed network address.
    bool listedWithoutOpening(int port) override;
    // A port whose ports-folder entry holds a raw TCP address.
    bool lineSetByServer(int port) override;

    // Opens port number `port` on the server at `address` (a -p address).
    int openAddress(int port, const NetworkAddress& address) override;
    std::string failureWords(int port) override { return network_.lastFailure(port).words; }

    // True when port `port` is open here on a serial device server.
    bool isNetworkPort(int port);

    // Why the port's last network open or setting failed (Kind::None for a local port).
    NetworkFailure lastNetworkFailure(int port) { return network_.lastFailure(port); }

    TermiosSerialLibrary& local() { return local_; }
    NetworkSerialLibrary& network() { return network_; }

private:
    SerialLibrary* owner(int port);
    int openWith(SerialLibrary& library, int port, int result);

    TermiosSerialLibrary local_;
    NetworkSerialLibrary network_;
    std::mutex ownersLock_;
    std::map<int, SerialLibrary*> owners_;
};

}  // namespace zarvel
