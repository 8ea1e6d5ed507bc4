#pragma once

#include <string>

// umockdev's headers stay out: glib's names clash with Qt's keywords.
struct _UMockdevTestbed;

namespace zarvel::testing {

// The recorded devices of tests/platform/udev/ as the program's /sys and /dev, for the lifetime
// of the object: a USB adapter on ttyUSB0 (0403:6001, serial A10K1234), a CDC-ACM device on
// ttyACM0 (1209:5a01, serial E6614103), a built-in UART on ttyS0 and a virtual console on tty1.
// Only works under umockdev's preload (zarvel_add_udev_test); ready() says whether it is in place.
class UdevTestbed {
public:
    UdevTestbed();
    ~UdevTestbed();
    UdevTestbed(const UdevTestbed&) = delete;
    UdevTestbed& operator=(const UdevTestbed&) = delete;

    // Empty when the recorded devices are the program's view; otherwise what is wrong.
    const std::string& problem() const { return problem_; }

    // Makes a link under the test bed's /dev ("/dev/serial/by-id/NAME"), relative as udev makes
    // them ("../../ttyUSB0").
    void linkDevice(const std::string& link, const std::string& target) const;

    // Makes udev announce `action` ("change", "add") for a recorded device, nothing else done.
    void announce(const std::string& sysfsPath, const char* action) const;

    // Takes a recorded device away as unplugging it does: udev announces its removal, and its
    // sysfs entry and node go. `sysfsPath` as "/sys/devices/...".
    void unplug(const std::string& sysfsPath) const;

private:
    _UMockdevTestbed* testbed_ = nullptr;
    std::string problem_;
};

// The adapter's sysfs entry of its terminal device.
inline constexpr char kAdapterTty[] =
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0";

// The adapter's link as udev names it.
inline constexpr char kAdapterById[] =
    "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0";

}  // namespace zarvel::testing
