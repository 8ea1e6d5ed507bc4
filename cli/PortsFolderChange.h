#pragma once

#include <QJsonObject>
#include <string>
#include <variant>

#include "cli/ExitStatus.h"
#include "platform/NetworkAddress.h"

// `assign` and `unassign`: a stable COM number for a device, as an entry of the ports folder.
namespace zarvel::cli {

struct PortsFolderChange {
    int com = 0;
    std::string entry;          // the ports-folder entry COM<n>
    std::string target;         // what it points (or pointed) at
    std::string description;    // assign: what the device is ("USB adapter 0403:6001 ...")
    bool replaced = false;      // assign: an earlier entry was replaced (--force)
    bool removed = false;       // unassign
    bool holdsAddress = false;  // the entry is a file holding a serial device server's address
};

// Makes the entry COM<com> point at a device: `device` is the absolute path of a terminal device
// or the serial number of a USB adapter. The entry points at the device's /dev/serial/by-id/ name
// when it has one, so the number follows the adapter whatever order adapters were plugged in.
// Refuses (bad input) a device that is not a terminal, a serial number that names no device or
// several, and an existing entry unless `force`. Touches nothing but that one entry (and makes
// the folder when it is missing).
OrFailure<PortsFolderChange> assignPort(int com, const std::string& device, bool force);

// Makes the entry COM<com> a small text file holding the address of a port on a serial device
// server, which the programs then connect to for that number. Refuses (bad input) an existing
// entry unless `force`. The file is written beside the entry and renamed over it, so the entry is
// never missing or half-written.
OrFailure<PortsFolderChange> assignAddress(int com, const NetworkAddress& address, bool force);

// Removes the entry COM<com> from the ports folder, whatever it points at; the number then reaches
// its fixed-range device again, if any. Refuses (bad input) when there is no such entry.
OrFailure<PortsFolderChange> unassignPort(int com);

QJsonObject changeJson(const PortsFolderChange& change);
std::string changeText(const PortsFolderChange& change);

}  // namespace zarvel::cli
