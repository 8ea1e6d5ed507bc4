/*
 * Builds the per-user configuration paths and maps port numbers to names and devices. configFolder
 * picks its base from XDG_CONFIG_HOME or HOME; portsFolder, portsFolderEntry and settingsFile
 * extend it, and each is empty when the base is empty. devicePathForPort takes an existing
 * ports-folder entry first and otherwise derives a fixed device name from the number.
 */
#include "platform/PortPaths.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

#include "platform/WholeNumber.h"

namespace zarvel {

namespace {

constexpr char kFolderName[] = "zarvel-console";
constexpr std::string_view kPortNamePrefix = "COM";

// ASCII letters only; every other byte passes unchanged.
char upperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool startsWithPrefix(std::string_view name, PortNameLetters letters) {
    if (name.size() < kPortNamePrefix.size()) return false;
    const std::string_view head = name.substr(0, kPortNamePrefix.size());
    if (letters == PortNameLetters::AsWritten) return head == kPortNamePrefix;
    // AnyCase uppercases each of the first three letters before comparing, so "com3" and "cOm3"
    // both match.
    return std::equal(head.begin(), head.end(), kPortNamePrefix.begin(),
                      [](char a, char b) { return upperCase(a) == b; });
}

}  // namespace

std::filesystem::path configFolder() {
    std::filesystem::path config;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute value counts; an empty or relative one falls through to HOME.
    if (xdg && *xdg == '/') {
        config = xdg;  // the XDG rules ignore a relative value
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        config = std::filesystem::path(home) / ".config";
    } else {
        // Neither variable gives a place: the empty path then makes every folder function below
        // return empty.
        return {};
    }
    return config / kFolderName;
}

std::filesystem::path portsFolder() {
    const auto folder = configFolder();
    return folder.empty() ? folder : folder / "ports";
}

std::string portName(int port) { return std::string(kPortNamePrefix) + std::to_string(port); }

std::optional<int> portNumberOfName(std::string_view name, PortNameLetters letters) {
    if (!startsWithPrefix(name, letters)) return std::nullopt;
    // The bound of int's maximum keeps the cast below within int; text such as "COM3a" gives
    // nothing.
    const auto number =
        readWholeNumber(name.substr(kPortNamePrefix.size()), std::numeric_limits<int>::max());
    if (!number) return std::nullopt;
    return static_cast<int>(*number);
}

std::filesystem::path portsFolderEntry(int port) {
    const auto folder = portsFolder();
    return folder.empty() ? folder : folder / portName(port);
}

std::filesystem::path settingsFile() {
    const auto folder = configFolder();
    return folder.empty() ? folder : folder / (std::string(kFolderName) + ".conf");
}

std::filesystem::path devicePathForPort(int port) {
    // Numbers out of range never look at the ports folder.
    if (port < kLowestPortNumber || port > kHighestPortNumber) return {};
    if (const auto entry = portsFolderEntry(port); !entry.empty()) {
        std::error_code ec;
        // symlink_status: a dangling link still names the port (opening it then fails cleanly).
        if (std::filesystem::exists(std::filesystem::symlink_status(entry, ec))) return entry;
    }
    struct Range {
        int first;
        const char* prefix;
    };
    static constexpr Range kRanges[] = {{1, "/dev/ttyS"}, {33, "/dev/ttyUSB"}, {65, "/dev/ttyACM"}};
    // E.g. port 40 falls in the range from 33 (33 to 64) and gives /dev/ttyUSB7; 97 to 100 match
    // no range.
    for (const Range& r : kRanges) {
        if (port >= r.first && port < r.first + 32)
            return r.prefix + std::to_string(port - r.first);
    }
    return {};
}

}  // namespace zarvel
