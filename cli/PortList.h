#pragma once

#include <QJsonObject>
#include <optional>
#include <string>
#include <vector>

#include "platform/DeviceIdentity.h"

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
};

// COM1 to the highest number, in order: those that open, and those whose device exists (or whose
// ports-folder entry exists) but does not open. Numbers that reach nothing are left out.
std::vector<PortEntry> listPorts(SerialLibrary& library);

QJsonObject portJson(const PortEntry& port);
std::string portText(const PortEntry& port);

}  // namespace zarvel::cli
