/*
 * Finds out what a path to a serial port leads to. resolveDeviceNode follows the path one link at
 * a time to its device node. identifyDevice then checks that the node is a character device,
 * records the access and owning group, and classifies it. Pseudo-terminals are recognised from
 * their major number; any other terminal is classified by its udev parents, which also give the
 * USB attributes and the by-id link. devicesWithSerialNumber goes the other way, listing udev's
 * tty devices whose USB parent carries a given serial number. describeDevice, adapterIdentity and
 * describePort turn identifyDevice's result into text.
 */
#include "platform/DeviceIdentity.h"

#include <fcntl.h>
#include <grp.h>
#include <libudev.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/NetworkAddress.h"
#include "platform/PortPaths.h"

namespace zarvel {

namespace {

// byIdLink matches link paths against this text, trailing slash included, so only absolute links
// inside this folder count.
constexpr std::string_view kByIdFolder = "/dev/serial/by-id/";

// The kernel gives up on a path after 40 links; so do we.
constexpr int kMostLinksFollowed = 40;

// One deleter for all three handle types: overload resolution picks the matching unref, so each
// unique_ptr drops its own reference when it leaves scope.
struct UdevRelease {
    void operator()(udev* context) const { udev_unref(context); }
    void operator()(udev_device* device) const { udev_device_unref(device); }
    void operator()(udev_enumerate* enumeration) const { udev_enumerate_unref(enumeration); }
};
using UdevContext = std::unique_ptr<udev, UdevRelease>;
using UdevDevice = std::unique_ptr<udev_device, UdevRelease>;
using UdevEnumeration = std::unique_ptr<udev_enumerate, UdevRelease>;

// Unix98 pseudo-terminal slaves (/dev/pts/*) have majors 136 to 143 and no device in sysfs.
bool isPseudoTerminal(dev_t device) {
    const unsigned number = major(device);
    return number >= 136 && number <= 143;
}

// udev returns null for a value it lacks. Mapping that to "" lets callers compare and concatenate
// without null checks, but a missing attribute and an empty one look the same.
std::string text(const char* value) { return value ? value : ""; }

std::string sysAttribute(udev_device* device, const char* name) {
    return text(udev_device_get_sysattr_value(device, name));
}

// udev's links to the node; the database lists them, and a device known only from its uevent
// carries them in the DEVLINKS property.
std::vector<std::string> deviceLinks(udev_device* device) {
    std::vector<std::string> links;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_device_get_devlinks_list_entry(device)) {
        links.push_back(udev_list_entry_get_name(entry));
    }
    // The DEVLINKS property is read only when the database list gave nothing; the property is
    // space-separated, and >> splits on whitespace.
    if (links.empty()) {
        std::istringstream property(text(udev_device_get_property_value(device, "DEVLINKS")));
        for (std::string link; property >> link;) links.push_back(link);
    }
    return links;
}

// Takes the first link under the by-id folder; an empty path means there is none.
std::filesystem::path byIdLink(udev_device* device) {
    for (const std::string& link : deviceLinks(device)) {
        if (link.starts_with(kByIdFolder)) return link;
    }
    return {};
}

// The descriptive attributes come from the usb_device parent, but the by-id link comes from the
// tty, because udev attaches links to the node.
UsbIdentity usbIdentity(udev_device* tty, udev_device* usbDevice) {
    return UsbIdentity{
        .vendorId = sysAttribute(usbDevice, "idVendor"),
        .productId = sysAttribute(usbDevice, "idProduct"),
        .manufacturer = sysAttribute(usbDevice, "manufacturer"),
        .product = sysAttribute(usbDevice, "product"),
        .serial = sysAttribute(usbDevice, "serial"),
        .byId = byIdLink(tty),
    };
}

// Fills in kind and USB identity from udev's view of the terminal device.
void describeFromUdev(dev_t number, DeviceIdentity& identity) {
    // Each call opens and frees its own context. On any failure the identity keeps its defaults:
    // kind Unknown, terminal false, no USB part.
    const UdevContext context(udev_new());
    if (!context) return;
    // 'c' looks the number up as a character device, which identifyDevice has already checked.
    const UdevDevice tty(udev_device_new_from_devnum(context.get(), 'c', number));
    if (!tty) return;
    identity.terminal = text(udev_device_get_subsystem(tty.get())) == "tty";
    // Parents belong to the child; they are not released separately.
    udev_device* usbDevice =
        udev_device_get_parent_with_subsystem_devtype(tty.get(), "usb", "usb_device");
    if (usbDevice) {
        udev_device* usbInterface =
            udev_device_get_parent_with_subsystem_devtype(tty.get(), "usb", "usb_interface");
        // The driver bound to the USB interface decides the kind. Only cdc_acm gives CdcAcm; any
        // other driver, or no interface parent at all, gives UsbAdapter.
        const std::string driver = usbInterface ? text(udev_device_get_driver(usbInterface)) : "";
        identity.kind = driver == "cdc_acm" ? DeviceKind::CdcAcm : DeviceKind::UsbAdapter;
        identity.usb = usbIdentity(tty.get(), usbDevice);
    } else if (udev_device_get_parent(tty.get())) {
        // A terminal on a bus device (platform, PNP, PCI); virtual consoles have no parent.
        identity.kind = DeviceKind::BuiltInUart;
    }
}

// Falls back to the decimal id when the lookup fails or finds no entry, so a gid of 20 with no
// group entry gives "20".
std::string groupName(gid_t group) {
    std::vector<char> buffer(4096);
    struct group entry {};
    struct group* found = nullptr;
    if (getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return std::to_string(group);
    }
    return found->gr_name;
}

}  // namespace

std::filesystem::path resolveDeviceNode(const std::filesystem::path& path) {
    // Makes the path absolute against the working directory and removes "." and ".." textually, so
    // later joins start from a clean path.
    std::filesystem::path current = std::filesystem::absolute(path).lexically_normal();
    // Iterations 0 to 40 allow a chain of 40 links to reach its node. A 41st link, or a loop, runs
    // the loop out and gives an empty path.
    for (int followed = 0; followed <= kMostLinksFollowed; ++followed) {
        struct stat node {};
        // lstat examines the link itself rather than its target; a missing entry anywhere in the
        // chain gives an empty path.
        if (::lstat(current.c_str(), &node) != 0) return {};
        if (!S_ISLNK(node.st_mode)) return current;
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::read_symlink(current, ec);
        if (ec) return {};
        // Followed one link at a time rather than by realpath: udev's links are relative
        // (by-id/NAME -> ../../ttyUSB0) and the device's own name is what identifies it.
        current = (current.parent_path() / target).lexically_normal();
    }
    return {};
}

std::optional<DeviceIdentity> identifyDevice(const std::filesystem::path& path) {
    DeviceIdentity identity;
    identity.node = resolveDeviceNode(path);
    if (identity.node.empty()) return std::nullopt;
    struct stat node {};
    // The resolved node must be a character device; a regular file or a folder gives no identity
    // at all.
    if (::lstat(identity.node.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return std::nullopt;

    // AT_EACCESS checks read and write against the effective user and group ids.
    identity.accessible =
        ::faccessat(AT_FDCWD, identity.node.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
    identity.group = groupName(node.st_gid);
    // Pseudo-terminals have no sysfs device, so udev is not asked about them and their kind is set
    // directly.
    if (isPseudoTerminal(node.st_rdev)) {
        identity.kind = DeviceKind::PseudoTerminal;
        identity.terminal = true;
    } else {
        describeFromUdev(node.st_rdev, identity);
    }
    return identity;
}

std::vector<std::filesystem::path> devicesWithSerialNumber(const std::string& serial) {
    std::vector<std::filesystem::path> nodes;
    const UdevContext context(udev_new());
    // An empty serial returns nothing, because devices without a serial attribute read as "" and
    // would all match.
    if (!context || serial.empty()) return nodes;
    const UdevEnumeration ttys(udev_enumerate_new(context.get()));
    // A failure to set up or scan the enumeration returns an empty list, the same as no match.
    if (!ttys || udev_enumerate_add_match_subsystem(ttys.get(), "tty") < 0 ||
        udev_enumerate_scan_devices(ttys.get()) < 0) {
        return nodes;
    }
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(ttys.get())) {
        const UdevDevice tty(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (!tty) continue;
        udev_device* usbDevice =
            udev_device_get_parent_with_subsystem_devtype(tty.get(), "usb", "usb_device");
        const char* node = udev_device_get_devnode(tty.get());
        if (usbDevice && node && sysAttribute(usbDevice, "serial") == serial) nodes.push_back(node);
    }
    return nodes;
}

std::string describeDevice(const DeviceIdentity& identity) {
    // Non-USB kinds have fixed texts; the two USB kinds fall through to a line built from the
    // attributes.
    switch (identity.kind) {
        case DeviceKind::BuiltInUart:
            return "built-in serial port";
        case DeviceKind::PseudoTerminal:
            return "pseudo-terminal";
        case DeviceKind::Unknown:
            return "terminal device";
        case DeviceKind::UsbAdapter:
        case DeviceKind::CdcAcm:
            break;
    }
    std::string line = identity.kind == DeviceKind::CdcAcm ? "USB CDC-ACM device" : "USB adapter";
    if (!identity.usb) return line;
    const UsbIdentity& usb = *identity.usb;
    // With vendor 1234, product 0001, manufacturer "Acme", an empty product and serial "S9", the
    // line reads "USB adapter 1234:0001 Acme, serial S9".
    line += " " + usb.vendorId + ":" + usb.productId;
    for (const std::string* part : {&usb.manufacturer, &usb.product}) {
        if (!part->empty()) line += " " + *part;
    }
    if (!usb.serial.empty()) line += ", serial " + usb.serial;
    return line;
}

std::string adapterIdentity(const std::filesystem::path& path) {
    const auto identity = identifyDevice(path);
    if (!identity) return {};
    if (identity->usb && !identity->usb->serial.empty()) return identity->usb->serial;
    return identity->node.string();
}

std::string describePort(int port) {
    // A ports-folder entry that holds a network address is described as a server and is never
    // treated as a device path.
    if (const auto address = networkAddressForPort(port)) {
        return address->text() + ": serial device server, " +
               (address->kind == NetworkAddress::Kind::Rfc2217 ? "RFC 2217" : "raw TCP");
    }
    const std::filesystem::path device = devicePathForPort(port);
    if (device.empty()) return {};
    const auto identity = identifyDevice(device);
    // The path exists in the port's mapping but does not lead to a character device.
    if (!identity) return device.string() + ": no device";
    std::string line = device.string();
    // The arrow appears only when following links changed the path.
    if (identity->node != device) line += " \u2192 " + identity->node.string();
    return line + ": " + describeDevice(*identity);
}

}  // namespace zarvel
