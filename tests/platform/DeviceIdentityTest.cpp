// Runs under umockdev's preload (the test's launcher), which shows the program a recorded sysfs
// and /dev instead of this machine's: a USB adapter on ttyUSB0, a CDC-ACM device on ttyACM0, a
// built-in UART on ttyS0 and a virtual console on tty1 (tests/platform/udev/).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/DeviceIdentity.h"
#include "tests/platform/PortFixtures.h"
#include "tests/platform/UdevTestbed.h"

namespace zarvel {
namespace {

using testing::PseudoTerminal;
using testing::ScopedConfigHome;

using testing::kAdapterById;
using testing::UdevTestbed;

class DeviceIdentityTest : public ::testing::Test {
protected:
    // Stops a test early when the recorded devices could not be set up, so it does not fail for
    // the wrong reason.
    void SetUp() override { ASSERT_EQ(testbed_.problem(), ""); }
    // Makes a link in the recorded /dev, for example the by-id link of the adapter.
    void linkDevice(const std::string& link, const std::string& target) const {
        testbed_.linkDevice(link, target);
    }

    UdevTestbed testbed_;
};

// Every recorded node is identified and counts as a terminal, even tty1, whose kind is Unknown;
// each kind has its own description.
TEST_F(DeviceIdentityTest, EachRecordedDeviceIsToldApart) {
    const struct {
        const char* node;
        DeviceKind kind;
        const char* description;
        const char* byId;  // nullptr: not a USB device
    } cases[] = {
        {"/dev/ttyUSB0", DeviceKind::UsbAdapter,
         "USB adapter 0403:6001 FTDI FT232R USB UART, serial A10K1234", kAdapterById},
        {"/dev/ttyACM0", DeviceKind::CdcAcm,
         "USB CDC-ACM device 1209:5a01 Example USB Serial Bridge, serial E6614103",
         "/dev/serial/by-id/usb-Example_USB_Serial_Bridge_E6614103-if00"},
        {"/dev/ttyS0", DeviceKind::BuiltInUart, "built-in serial port", nullptr},
        {"/dev/tty1", DeviceKind::Unknown, "terminal device", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        const auto identity = identifyDevice(c.node);
        ASSERT_TRUE(identity);
        EXPECT_EQ(identity->node, std::filesystem::path(c.node));
        EXPECT_EQ(identity->kind, c.kind);
        EXPECT_TRUE(identity->terminal);
        EXPECT_EQ(describeDevice(*identity), c.description);
        // Only the two USB devices carry USB details, and with them a by-id link.
        ASSERT_EQ(identity->usb.has_value(), c.byId != nullptr);
        if (c.byId) {
            EXPECT_EQ(identity->usb->byId, std::filesystem::path(c.byId));
        }
    }

    // The USB adapter's description is made from these five fields: "vendor:product manufacturer
    // product, serial".
    const auto adapter = identifyDevice("/dev/ttyUSB0");
    ASSERT_TRUE(adapter && adapter->usb);
    EXPECT_EQ(adapter->usb->vendorId, "0403");
    EXPECT_EQ(adapter->usb->productId, "6001");
    EXPECT_EQ(adapter->usb->manufacturer, "FTDI");
    EXPECT_EQ(adapter->usb->product, "FT232R USB UART");
    EXPECT_EQ(adapter->usb->serial, "A10K1234");
}

TEST_F(DeviceIdentityTest, LinksAreFollowedToTheNodeTheyName) {
    ScopedConfigHome home;
    // A relative target is resolved from the link's own folder: /dev/serial/by-id/../../ttyUSB0 is
    // /dev/ttyUSB0.
    linkDevice(kAdapterById, "../../ttyUSB0");
    home.linkPort(1, kAdapterById);
    home.linkPort(2, "/dev/ttyACM0");

    // COM1 reaches the adapter through two links (the entry, then the by-id link), and
    // identification follows both down to the node.
    for (const std::filesystem::path& path :
         {std::filesystem::path(kAdapterById), home.portsFolder() / "COM1"}) {
        SCOPED_TRACE(path);
        const auto identity = identifyDevice(path);
        ASSERT_TRUE(identity);
        EXPECT_EQ(identity->node, std::filesystem::path("/dev/ttyUSB0"));
        ASSERT_TRUE(identity->usb);
        EXPECT_EQ(identity->usb->serial, "A10K1234");
    }
    const auto acm = identifyDevice(home.portsFolder() / "COM2");
    ASSERT_TRUE(acm);
    EXPECT_EQ(acm->kind, DeviceKind::CdcAcm);
}

// describePort uses the port's entry in the ports folder when one exists; without an entry, port 1
// describes /dev/ttyS0, port 33 /dev/ttyUSB0, and port 97 gives an empty string.
TEST_F(DeviceIdentityTest, APortIsDescribedByTheDeviceItOpens) {
    ScopedConfigHome home;
    linkDevice(kAdapterById, "../../ttyUSB0");
    home.linkPort(5, kAdapterById);
    home.linkPort(6, home.root() / "unplugged");
    // Ports on serial device servers: the entry is a small file holding the address.
    std::ofstream(home.portsFolder() / "COM7") << "rfc2217://10.0.0.5:4001\n";
    // Leading spaces in an entry file are not part of the address, and the scheme decides the
    // server kind.
    std::ofstream(home.portsFolder() / "COM8") << "  tcp://[fd00::5]:4002\n";
    const std::string entry5 = (home.portsFolder() / "COM5").string();
    const std::string entry6 = (home.portsFolder() / "COM6").string();
    const std::string adapter = "USB adapter 0403:6001 FTDI FT232R USB UART, serial A10K1234";
    const struct {
        int port;
        std::string description;
    } cases[] = {
        {33, "/dev/ttyUSB0: " + adapter},
        {5, entry5 + " \u2192 /dev/ttyUSB0: " + adapter},
        {1, "/dev/ttyS0: built-in serial port"},
        {6, entry6 + ": no device"},
        {7, "rfc2217://10.0.0.5:4001: serial device server, RFC 2217"},
        {8, "tcp://[fd00::5]:4002: serial device server, raw TCP"},
        {97, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(describePort(c.port), c.description);
    }
}

// Prefers the USB serial number and otherwise uses the node path; an entry that leads nowhere
// gives an empty string.
TEST_F(DeviceIdentityTest, AnAdapterIsNamedByItsSerialNumberElseByItsNode) {
    ScopedConfigHome home;
    linkDevice(kAdapterById, "../../ttyUSB0");
    home.linkPort(5, kAdapterById);
    home.linkPort(6, home.root() / "unplugged");
    const PseudoTerminal terminal;
    const struct {
        std::filesystem::path path;
        std::string identity;
    } cases[] = {
        {home.portsFolder() / "COM5", "A10K1234"},
        {"/dev/ttyACM0", "E6614103"},
        {"/dev/ttyS0", "/dev/ttyS0"},
        {terminal.devicePath(), terminal.devicePath()},
        {home.portsFolder() / "COM6", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(adapterIdentity(c.path), c.identity) << c.path;
}

TEST_F(DeviceIdentityTest, AUsbDeviceIsFoundByItsSerialNumber) {
    using Nodes = std::vector<std::filesystem::path>;
    EXPECT_EQ(devicesWithSerialNumber("A10K1234"), Nodes{"/dev/ttyUSB0"});
    EXPECT_EQ(devicesWithSerialNumber("E6614103"), Nodes{"/dev/ttyACM0"});
    // Only whole serial numbers match, so a prefix finds nothing, and an empty one matches no
    // device.
    EXPECT_EQ(devicesWithSerialNumber("A10K123"), Nodes{});
    EXPECT_EQ(devicesWithSerialNumber(""), Nodes{});
}

TEST_F(DeviceIdentityTest, PathsThatLeadToNoTerminalAreRecognised) {
    ScopedConfigHome home;
    home.linkPort(1, home.root() / "unplugged");    // dangling
    // COM2 and COM3 point at each other, so following them never reaches a node.
    home.linkPort(2, home.portsFolder() / "COM3");  // a loop
    home.linkPort(3, home.portsFolder() / "COM2");
    std::ofstream(home.portsFolder() / "COM4") << "not a device";  // a plain file
    for (const std::filesystem::path& path :
         {home.portsFolder() / "COM1", home.portsFolder() / "COM2", home.portsFolder() / "COM4",
          home.portsFolder()}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(identifyDevice(path));
    }
    // For the loop, resolving gives an empty path rather than an endless walk.
    EXPECT_EQ(resolveDeviceNode(home.portsFolder() / "COM2"), std::filesystem::path());

    // A character device that is no terminal.
    const auto null = identifyDevice("/dev/null");
    ASSERT_TRUE(null);
    EXPECT_FALSE(null->terminal);
}

// The pseudo-terminal is not among the recorded devices, yet it is still identified with its own
// kind and description.
TEST_F(DeviceIdentityTest, APseudoTerminalIsNamedWithoutUdev) {
    const PseudoTerminal terminal;
    const auto identity = identifyDevice(terminal.devicePath());
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->kind, DeviceKind::PseudoTerminal);
    EXPECT_TRUE(identity->terminal);
    EXPECT_FALSE(identity->usb);
    EXPECT_EQ(describeDevice(*identity), "pseudo-terminal");
}

TEST_F(DeviceIdentityTest, ANodeThisUserMayNotOpenIsToldFromOneItMay) {
    const PseudoTerminal terminal;
    const char* node = terminal.devicePath().c_str();
    // The test's user owns the pseudo-terminal, so it can still open it with mode 0600.
    ASSERT_EQ(::chmod(node, 0600), 0);  // the owner's alone
    const auto identity = identifyDevice(node);
    ASSERT_TRUE(identity);
    EXPECT_TRUE(identity->accessible);
    EXPECT_FALSE(identity->group.empty());

    // Anyone else may not: root becomes nobody, another user takes its own rights away.
    EXPECT_EXIT(
        {
            constexpr uid_t kNobody = 65534;
            if (::geteuid() == 0) {
                if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) std::_Exit(2);
            } else if (::chmod(node, 0) != 0) {
                std::_Exit(2);
            }
            const auto denied = identifyDevice(node);
            std::_Exit(denied && !denied->accessible ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zarvel
