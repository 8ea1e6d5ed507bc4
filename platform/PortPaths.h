#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zarvel {

// Port numbers run from COM1 to COM100: the port list is scanned over this range, and a ports
// folder entry beyond it is never looked at.
inline constexpr int kLowestPortNumber = 1;
inline constexpr int kHighestPortNumber = 100;

// The name of port number n as the window, the command line and the ports folder write it:
// "COM<n>".
std::string portName(int port);

// How the letters of a port name are matched: as portName writes them ("COM"), or in any case
// ("com3", "Com3"), as a user may type them.
enum class PortNameLetters { AsWritten, AnyCase };

// The number n of a port name "COM<n>": the letters, then a decimal whole number (the grammar of
// platform/WholeNumber.h: digits only, leading zeros allowed) within int's range. Empty for any
// other text. Ranges beyond that (kLowestPortNumber..kHighestPortNumber) are the caller's.
std::optional<int> portNumberOfName(std::string_view name, PortNameLetters letters);

// The per-user configuration folder of the console: $XDG_CONFIG_HOME/zarvel-console, by default
// ~/.config/zarvel-console (a relative XDG_CONFIG_HOME is ignored, as the XDG rules say). Empty
// when neither variable gives a place.
std::filesystem::path configFolder();

// The per-user ports folder: <configFolder>/ports. An entry COM<n> there (usually a symlink to a
// device such as /dev/serial/by-id/... or a pseudo-terminal) is what port number n opens.
std::filesystem::path portsFolder();

// The ports-folder entry that maps port number n: <portsFolder>/COM<n>, whether it exists or not.
// Empty when there is no ports folder.
std::filesystem::path portsFolderEntry(int port);

// The window's settings file, <configFolder>/zarvel-console.conf, where it keeps the chosen port
// and rate between runs.
std::filesystem::path settingsFile();

// Its keys (INI form, section Config), each holding decimal text: the list index of the chosen
// entry in the window's port list (the ports it found openable at load, in COM order), and the
// index of the PC side's rate in the module's rate list (module/Rates.h).
inline constexpr char kStoredPortIndexKey[] = "Config/ComPort";
inline constexpr char kStoredRateIndexKey[] = "Config/Baudrate";

// The device that port number n (1 = COM1) reaches: the entry COM<n> of the ports folder when it
// exists; otherwise COM1-COM32 are /dev/ttyS0-31, COM33-COM64 /dev/ttyUSB0-31 and COM65-COM96
// /dev/ttyACM0-31. Numbers outside 1-100, and 97-100 without an entry, reach nothing (an empty
// path). The path is built from the number alone.
std::filesystem::path devicePathForPort(int port);

}  // namespace zarvel
