// assign and unassign against the recorded udev devices (tests/platform/udev/), pseudo-terminals
// made here, and a private ports folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "cli/PortsFolderChange.h"
#include "tests/platform/PortFixtures.h"
#include "tests/platform/UdevTestbed.h"

namespace zarvel::cli {
namespace {

namespace fs = std::filesystem;
using testing::kAdapterById;
using testing::PseudoTerminal;
using testing::ScopedConfigHome;
using testing::UdevTestbed;

// Each test runs against a udev testbed of recorded devices and a ScopedConfigHome whose ports
// folder belongs to that test alone; its entries are symbolic links named COM plus a number.
class PortsFolderChangeTest : public ::testing::Test {
protected:
    // If the testbed failed to load, the test stops before any assignment, and its problem text
    // appears in the assertion.
    void SetUp() override { ASSERT_EQ(testbed_.problem(), ""); }

    fs::path entry(int com) const { return home_.portsFolder() / ("COM" + std::to_string(com)); }
    // The link target is read as written, not resolved, so the tests compare the exact text
    // assignPort stored.
    std::string linkOf(int com) const { return fs::read_symlink(entry(com)).string(); }
    // The folder's names are collected so a test can show that only the expected entries remain,
    // with no stray temporary link.
    std::set<std::string> folderContents() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(home_.portsFolder())) {
            names.insert(e.path().filename().string());
        }
        return names;
    }

    UdevTestbed testbed_;
    ScopedConfigHome home_;
};

TEST_F(PortsFolderChangeTest, AnAdapterIsLinkedByItsByIdNameWhetherNamedByPathOrSerialNumber) {
    // The adapter's device path and its serial number both lead to the same by-id name. A second
    // serial number leads to its own by-id name, and a node without one is linked directly.
    const struct {
        int com;
        const char* device;
        const char* target;
    } cases[] = {
        {1, "/dev/ttyUSB0", kAdapterById},
        {2, "A10K1234", kAdapterById},
        {3, "E6614103", "/dev/serial/by-id/usb-Example_USB_Serial_Bridge_E6614103-if00"},
        {4, "/dev/ttyS0", "/dev/ttyS0"},  // no by-id name: the node itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        // No force is given; each case takes a fresh COM number, so no refusal comes from an
        // occupied entry.
        const auto result = assignPort(c.com, c.device, false);
        ASSERT_TRUE(std::holds_alternative<PortsFolderChange>(result))
            << std::get<Failure>(result).message;
        EXPECT_EQ(linkOf(c.com), c.target);
        EXPECT_EQ(std::get<PortsFolderChange>(result).target, c.target);
    }
    // COM5 names the same serial number already linked as COM2, so two entries may point at one
    // device.
    const auto change = std::get<PortsFolderChange>(assignPort(5, "A10K1234", false));
    EXPECT_EQ(changeText(change), "COM5: " + entry(5).string() + " -> " + kAdapterById +
                                      " (USB adapter 0403:6001 FTDI FT232R USB UART, serial "
                                      "A10K1234)");
    EXPECT_EQ(folderContents(), (std::set<std::string>{"COM1", "COM2", "COM3", "COM4", "COM5"}));
}

TEST_F(PortsFolderChangeTest, AnExistingEntryIsReplacedOnlyWithForce) {
    const PseudoTerminal first;
    const PseudoTerminal second;
    ASSERT_TRUE(
        std::holds_alternative<PortsFolderChange>(assignPort(7, first.devicePath(), false)));

    // An occupied number without force is refused as BadInput, the message points to --force, and
    // the old link stays.
    const auto refused = assignPort(7, second.devicePath(), false);
    ASSERT_TRUE(std::holds_alternative<Failure>(refused));
    EXPECT_EQ(std::get<Failure>(refused).status, ExitStatus::BadInput);
    EXPECT_NE(std::get<Failure>(refused).message.find("--force"), std::string::npos);
    EXPECT_EQ(linkOf(7), first.devicePath());

    // With force, the result is marked replaced and the link now points at the second terminal.
    const auto forced = assignPort(7, second.devicePath(), true);
    ASSERT_TRUE(std::holds_alternative<PortsFolderChange>(forced));
    EXPECT_TRUE(std::get<PortsFolderChange>(forced).replaced);
    EXPECT_EQ(linkOf(7), second.devicePath());
    EXPECT_EQ(folderContents(), std::set<std::string>{"COM7"});  // no half-made link left
}

TEST_F(PortsFolderChangeTest, WhatIsNoTerminalOrNoDeviceIsRefusedAndNothingIsWritten) {
    const struct {
        const char* device;
        const char* mentioned;
    } cases[] = {
        {"/dev/null", "not a terminal"},
        {"/dev/ttyUSB0-unplugged", "not a terminal"},
        {"/etc/hostname", "not a terminal"},
        {"NOSUCHSERIAL", "serial number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        // Force is given, so each refusal comes from the device check and not from an existing
        // entry.
        const auto result = assignPort(9, c.device, true);
        ASSERT_TRUE(std::holds_alternative<Failure>(result));
        EXPECT_EQ(std::get<Failure>(result).status, ExitStatus::BadInput);
        EXPECT_NE(std::get<Failure>(result).message.find(c.mentioned), std::string::npos)
            << std::get<Failure>(result).message;
    }
    // symlink_status counts even a dangling link, so this shows that no COM9 entry was made at
    // all.
    EXPECT_FALSE(fs::exists(fs::symlink_status(entry(9))));
}

TEST_F(PortsFolderChangeTest, UnassignRemovesTheEntryOnlyAndRefusesWhatIsNoEntry) {
    const PseudoTerminal terminal;
    home_.linkPort(40, terminal.devicePath());
    // COM41 is a directory, not a link, and so counts as no entry.
    fs::create_directory(entry(41));

    const auto removed = unassignPort(40);
    ASSERT_TRUE(std::holds_alternative<PortsFolderChange>(removed));
    // The message names the removed target and where COM40 leads without its entry, which the
    // testbed gives as /dev/ttyUSB7.
    EXPECT_EQ(changeText(std::get<PortsFolderChange>(removed)),
              "COM40: removed " + entry(40).string() + " (it pointed at " + terminal.devicePath() +
                  "); COM40 now reaches /dev/ttyUSB7");
    EXPECT_FALSE(fs::exists(fs::symlink_status(entry(40))));
    EXPECT_TRUE(fs::exists(terminal.devicePath()));  // the device itself is untouched

    // COM40 is now gone, COM41 is a directory and COM42 never existed, so each is refused as
    // BadInput and the directory is kept.
    for (int com : {40, 41, 42}) {
        SCOPED_TRACE(com);
        const auto refused = unassignPort(com);
        ASSERT_TRUE(std::holds_alternative<Failure>(refused));
        EXPECT_EQ(std::get<Failure>(refused).status, ExitStatus::BadInput);
    }
    EXPECT_TRUE(fs::is_directory(entry(41)));
}

}  // namespace
}  // namespace zarvel::cli
