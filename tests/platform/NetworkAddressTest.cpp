/*
 * Tests parseNetworkAddress and the lookup of port entries. Well-formed texts must give their
 * kind, host and port, and print back as the same text. Malformed ones must yield an AddressError
 * whose reason contains a given phrase. The last test writes files and links into a ports folder
 * under ScopedConfigHome. It checks which entries networkAddressForPort turns into addresses.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/NetworkAddress.h"
#include "tests/platform/PortFixtures.h"

namespace zarvel {
namespace {

using Kind = NetworkAddress::Kind;
using testing::ScopedConfigHome;

// One accepted address with the parts it must parse into; name becomes the suffix of the generated
// test's name.
struct GoodCase {
    const char* name;
    const char* text;
    Kind kind;
    const char* host;
    std::uint16_t port;
};

class WellFormedAddress : public ::testing::TestWithParam<GoodCase> {};

TEST_P(WellFormedAddress, GivesSchemeHostAndPortAndWritesBackTheSameText) {
    const GoodCase& c = GetParam();
    const auto parsed = parseNetworkAddress(c.text);
    // The streamed reason is shown only when the assertion fails, to explain an unexpected
    // refusal.
    ASSERT_TRUE(std::holds_alternative<NetworkAddress>(parsed))
        << std::get<AddressError>(parsed).reason;
    const auto& address = std::get<NetworkAddress>(parsed);
    EXPECT_EQ(address.kind, c.kind);
    // An IPv6 host is compared without its brackets: "[::1]" gives "::1".
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
    // text() must restore the original form, brackets included, so parsing and printing
    // round-trip.
    EXPECT_EQ(address.text(), c.text);
    EXPECT_TRUE(looksLikeNetworkAddress(c.text));
}

// The naming lambda turns each case's name into its test name, so names must be unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    NetworkAddressTest, WellFormedAddress,
    ::testing::Values(
        GoodCase{"RawName", "tcp://cabinet-7.plant.example:4001", Kind::RawTcp,
                 "cabinet-7.plant.example", 4001},
        GoodCase{"RawIpv4", "tcp://10.0.0.5:502", Kind::RawTcp, "10.0.0.5", 502},
        GoodCase{"Rfc2217Ipv6", "rfc2217://[::1]:2217", Kind::Rfc2217, "::1", 2217},
        GoodCase{"Rfc2217FullIpv6", "rfc2217://[fe80::1:2]:1", Kind::Rfc2217, "fe80::1:2", 1},
        GoodCase{"HighestPort", "tcp://localhost:65535", Kind::RawTcp, "localhost", 65535}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
    const char* name;
    const char* text;
    // Matched as a substring, so reasons may carry more text around the phrase.
    const char* reasonPart;  // a phrase the reason must contain
};

class MalformedAddress : public ::testing::TestWithParam<BadCase> {};

TEST_P(MalformedAddress, IsRefusedWithItsReason) {
    const BadCase& c = GetParam();
    const auto parsed = parseNetworkAddress(c.text);
    ASSERT_TRUE(std::holds_alternative<AddressError>(parsed)) << c.text;
    // find returning npos means the phrase is absent from the reason.
    EXPECT_NE(std::get<AddressError>(parsed).reason.find(c.reasonPart), std::string::npos)
        << std::get<AddressError>(parsed).reason;
}

// PortHuge expects the range reason, not "not a number", for digits too many for any integer;
// PortSigned expects "+80" to be refused although its digits are valid.
INSTANTIATE_TEST_SUITE_P(
    NetworkAddressTest, MalformedAddress,
    ::testing::Values(BadCase{"OtherScheme", "udp://host:1", "not a network address"},
                      BadCase{"DevicePath", "/dev/ttyUSB0", "not a network address"},
                      BadCase{"NoPort", "tcp://host", "port is missing"},
                      BadCase{"EmptyPort", "tcp://host:", "port is missing"},
                      BadCase{"PortZero", "tcp://host:0", "outside 1-65535"},
                      BadCase{"PortTooHigh", "tcp://host:65536", "outside 1-65535"},
                      BadCase{"PortHuge", "tcp://host:99999999999999", "outside 1-65535"},
                      BadCase{"PortNotANumber", "rfc2217://host:serial", "not a number"},
                      BadCase{"PortSigned", "tcp://host:+80", "not a number"},
                      BadCase{"NoHost", "tcp://:4001", "host is missing"},
                      BadCase{"Ipv6WithoutBrackets", "tcp://::1:4001", "in brackets"},
                      BadCase{"UnclosedBracket", "tcp://[::1:4001", "closing ']'"},
                      BadCase{"BracketsNotIpv6", "tcp://[host]:4001", "not an IPv6"},
                      BadCase{"NothingAfterBracket", "tcp://[::1]", "port is missing"},
                      BadCase{"Path", "tcp://host:4001/x", "nothing may follow"},
                      BadCase{"SpaceInHost", "tcp://a b:1", "not a host name"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetworkAddressTest, APortsFolderEntryHoldingAnAddressIsANetworkPortAndALinkIsNot) {
    ScopedConfigHome home;
    const auto folder = home.portsFolder();
    // Each temporary ofstream is flushed and closed at the end of its statement, so the file is
    // complete before any lookup.
    std::ofstream(folder / "COM3") << "rfc2217://127.0.0.1:7000\n";
    // Surrounding spaces are expected to be trimmed: the entry still gives host "::1".
    std::ofstream(folder / "COM4") << "  tcp://[::1]:4001  ";
    std::ofstream(folder / "COM5") << "not an address";
    std::ofstream(folder / "COM6") << "tcp://host:1" << std::string(600, ' ');  // too large
    std::ofstream(home.root() / "target") << "tcp://host:1";
    home.linkPort(7, home.root() / "target");  // a link stays a device, whatever it points at
    home.linkPort(8, "/dev/null");

    const auto com3 = networkAddressForPort(3);
    ASSERT_TRUE(com3);
    EXPECT_EQ(com3->text(), "rfc2217://127.0.0.1:7000");
    const auto com4 = networkAddressForPort(4);
    ASSERT_TRUE(com4);
    EXPECT_EQ(com4->host, "::1");
    // Besides the rejected entries 5 to 8, ports 9, 0 and 101 have no entry written at all.
    for (const int port : {5, 6, 7, 8, 9, 0, 101}) {
        // Tags each failure with the port being checked.
        SCOPED_TRACE(port);
        EXPECT_FALSE(networkAddressForPort(port));
    }
}

}  // namespace
}  // namespace zarvel
