#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zarvel {

// What sits behind a serial device node.
enum class DeviceKind {
    UsbAdapter,      // a USB serial converter (ttyUSB*)
    CdcAcm,          // a USB device of the communications class (ttyACM*)
    BuiltInUart,     // a UART on the board or on a plug-in card (ttyS*)
    PseudoTerminal,  // /dev/pts/*, such as the module simulator's
    Unknown,         // a terminal device udev tells nothing about
};

// A USB device as it describes itself. Text fields are empty when the device gives none.
struct UsbIdentity {
    std::string vendorId;   // four lower-case hexadecimal digits, "0403"
    std::string productId;  // likewise, "6001"
    std::string manufacturer;
    std::string product;
    std::string serial;
    // The device's link under /dev/serial/by-id/, named after its maker, product and serial
    // number and so the same whichever order adapters were plugged in; empty when udev made none.
    std::filesystem::path byId;
};

struct DeviceIdentity {
    std::filesystem::path node;  // the device node itself, every symlink on the way followed
    DeviceKind kind = DeviceKind::Unknown;
    bool terminal = false;  // a terminal device (udev's tty subsystem, or a pseudo-terminal)
    std::optional<UsbIdentity> usb;  // for the two USB kinds
    // Whether this program may open the node for reading and writing, and the group that owns it
    // (the group to join when it may not: "dialout" on Debian).
    bool accessible = false;
    std::string group;
};

// The device node a path leads to: a ports-folder entry or a /dev/serial/by-id/ link is followed
// link by link until a path that is not a link. Empty when a link is missing or the chain loops.
std::filesystem::path resolveDeviceNode(const std::filesystem::path& path);

// Tells what device the path leads to; nothing when it does not lead to a character device.
std::optional<DeviceIdentity> identifyDevice(const std::filesystem::path& path);

// The terminal device nodes of USB devices with this serial number: one for most adapters, several
// for an adapter with several ports, none when no USB serial device has it.
std::vector<std::filesystem::path> devicesWithSerialNumber(const std::string& serial);

// One line for people: "USB adapter 0403:6001 FTDI FT232R USB UART, serial A10K1234",
// "built-in serial port", "pseudo-terminal" ...
std::string describeDevice(const DeviceIdentity& identity);

// What names the adapter in a record of the work done through it: the USB serial number when the
// device has one (it stays the same whichever socket or order the adapter is plugged into), else
// the device node ("/dev/ttyS0", "/dev/pts/4"). Empty when the path leads to no device.
std::string adapterIdentity(const std::filesystem::path& path);

// What port number n (1 = COM1) opens, for people choosing among ports: the device path, the node
// a link there leads to, and what the device is, e.g.
// "/dev/ttyUSB0: USB adapter 0403:6001 FTDI FT232R USB UART, serial A10K1234"; for a ports-folder
// entry holding a network address, the address and the kind of server, e.g.
// "rfc2217://10.0.0.5:4001: serial device server, RFC 2217". Empty for a number that reaches
// nothing.
std::string describePort(int port);

}  // namespace zarvel
