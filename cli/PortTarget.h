#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/ExitStatus.h"

// A port as the user names it with -p: a COM number ("3", "COM3") or the absolute path of a
// terminal device ("/dev/serial/by-id/...").
namespace zarvel::cli {

struct PortTarget {
    int com = 0;         // 1-100 for a COM number; 0 for a device path
    std::string device;  // the device it reaches (a ports-folder link resolved), or the path
    std::string name;    // "COM3", or the path as given

    bool isComNumber() const { return com != 0; }
    // "COM3 (/dev/pts/4)" for messages and listings; the path alone when the path was given.
    std::string nameAndDevice() const { return device == name ? name : name + " (" + device + ")"; }
};

// The port a text names; bad input when it names none.
OrFailure<PortTarget> parsePortTarget(std::string_view text);

// The target of COM number n: its device as the window would open it.
PortTarget comTarget(int com);

}  // namespace zarvel::cli
