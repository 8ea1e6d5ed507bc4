#pragma once

#include <QJsonObject>
#include <optional>
#include <string>
#include <vector>

#include "platform/DeviceIdentity.h"
#include "platform/NetworkAddress.h"

namespace zarvel {
class SerialLibrary;
}

// What `ports` shows: each COM number that reaches a device, whether it can be opened now, and
// why not.
namespace zarvel::cli {

struct PortEntry {
    int com = 0;
    std::string device;                // the device it reaches, links resolved
    std::optional<std::string> entry;  // the ports-folder entry that maps the number, if any
    int openResult = 0;  // what the serial library's open returned: sio::kOk, or why not
    std::optional<DeviceIdentity> identity;  // what the device is, when it is there
    // A port on a serial device server, its entry holding the address: listed without opening.
    std::optional<NetworkAddress> address = std::nullopt;
    // --probe on a network entry: whether its port opened, and why not (the library's words
    // after the address).
    std::optional<bool> reachable = std::nullopt;
    std::string unreachableReason = {};
};

// How long `ports --probe` gives a serial device server to answer the connect: a server on the
// plant network that answers at all answers well within this, and a list of several servers, all
// probed at once, is not held for the longer bound of a real open.
inline constexpr std::int32_t kProbeConnectTimeoutMs = 1000;

// COM1 to the highest number, in order: those that open, and those whose device exists (or whose
// ports-folder entry exists) but does not open. Numbers that reach nothing are left out.
// An entry whose ports-folder entry holds an address is listed with it, without connecting.
std::vector<PortEntry> listPorts(SerialLibrary& library);

// Connects to a network entry's port through `library` (which should bound the connect by
// kProbeConnectTimeoutMs), closes it again, and notes whether it was reachable.
void probeNetworkPort(PortEntry& port, SerialLibrary& library);

QJsonObject portJson(const PortEntry& port);
std::string portText(const PortEntry& port);

}  // namespace zarvel::cli
