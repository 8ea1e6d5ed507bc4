#pragma once

#include <filesystem>

namespace zarvel {

// The per-user ports folder: $XDG_CONFIG_HOME/zarvel-console/ports, by default
// ~/.config/zarvel-console/ports. An entry COM<n> there (usually a symlink to a device such as
// /dev/serial/by-id/... or a pseudo-terminal) is what port number n opens.
std::filesystem::path portsFolder();

// The device that port number n (1 = COM1) reaches: the entry COM<n> of the ports folder when it
// exists; otherwise COM1-COM32 are /dev/ttyS0-31, COM33-COM64 /dev/ttyUSB0-31 and COM65-COM96
// /dev/ttyACM0-31. Numbers outside 1-96 without an entry reach nothing (an empty path).
// The path is built from the number alone.
std::filesystem::path devicePathForPort(int port);

}  // namespace zarvel
