#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/ExitStatus.h"
#include "platform/NetworkAddress.h"

// A port as the user names it with -p: a COM number ("3", "COM3"), the absolute path of a
// terminal device ("/dev/serial/by-id/..."), or the address of a port on a serial device server
// ("rfc2217://host:4001").
namespace zarvel::cli {

struct PortTarget {
    int com = 0;         // 1-100 for a COM number; 0 for a device path or an address
    std::string device;  // the device it reaches (a ports-folder link resolved), the path, or the
                         // server's address
    std::string name;    // "COM3", or the path or address as given
    // The serial device server's port: given with -p, or held by the COM number's entry.
    std::optional<NetworkAddress> address = std::nullopt;

    bool isComNumber() const { return com != 0; }
    bool isNetwork() const { return address.has_value(); }
    // A raw TCP server: its line's settings are fixed on the server and cannot be set from here.
    bool isRawNetwork() const { return address && address->kind == NetworkAddress::Kind::RawTcp; }
    // "COM3 (/dev/pts/4)" for messages and listings; the path alone when the path was given.
    std::string nameAndDevice() const { return device == name ? name : name + " (" + device + ")"; }
};

// The port a text names; bad input when it names none.
OrFailure<PortTarget> parsePortTarget(std::string_view text);

// The target of COM number n: its device as the window would open it.
PortTarget comTarget(int com);

}  // namespace zarvel::cli
