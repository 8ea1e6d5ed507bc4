/*
 * Tests TelnetChannel. receive splits incoming bytes into line data and queued replies, which
 * takeReplies hands back. openingRequests and the comPort queries follow option negotiation, and
 * confirmation keeps the server's latest COM-PORT answer per command. escape and comPortCommand
 * build outgoing bytes. Each parameterised case runs both whole and one byte per call, so state
 * carried between calls is exercised.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/TelnetChannel.h"

namespace zarvel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using T = TelnetChannel;

constexpr std::uint8_t IAC = T::kIac;
constexpr std::uint8_t DO = T::kDo;
constexpr std::uint8_t DONT = T::kDont;
constexpr std::uint8_t WILL = T::kWill;
constexpr std::uint8_t WONT = T::kWont;
constexpr std::uint8_t SB = T::kSb;
constexpr std::uint8_t SE = T::kSe;
// TelnetChannel has no constant for NOP, so the standard Telnet code 241 is used directly.
constexpr std::uint8_t NOP = 241;
constexpr std::uint8_t COM = T::kOptionComPort;
constexpr std::uint8_t ECHO_OPTION = 1;
constexpr std::uint8_t TERMINAL_TYPE = 24;

// Feeds the bytes to the channel, optionally one at a time (commands split across reads).
Bytes feed(T& channel, const Bytes& in, bool byteByByte = false) {
    // One vector collects the output of every receive call, so byte-by-byte feeding must produce
    // exactly what a single call does.
    Bytes data;
    if (byteByByte) {
        // Single-byte calls make the channel keep half-read IAC sequences and subnegotiations in
        // its state between calls.
        for (const std::uint8_t b : in) channel.receive(&b, 1, data);
    } else {
        channel.receive(in.data(), in.size(), data);
    }
    return data;
}

// name is also the generated test name, through the lambda at the end of the instantiation.
struct ReceiveCase {
    const char* name;
    Bytes received;
    Bytes data;     // what reaches the caller as line bytes
    Bytes replies;  // what the channel answers
};

class ChannelReceives : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(ChannelReceives, DataAndRepliesAsTelnetSays) {
    const ReceiveCase& c = GetParam();
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split ? "byte by byte" : "at once");
        // A fresh channel per pass keeps option state and replies from the first pass out of the
        // second.
        T channel;
        EXPECT_EQ(feed(channel, c.received, split), c.data);
        EXPECT_EQ(channel.takeReplies(), c.replies);
    }
}

// Server-to-client COM-PORT codes are the command plus 100: 101 confirms kSetBaudRate, which goes
// out as 1. Options 0 and 3 are accepted both ways. The channel takes the client side of option
// 44, so DO is accepted but WILL is refused. A request already answered is not answered again, and
// DONT/WONT for an option that is off gets no reply; both keep negotiation from looping.
INSTANTIATE_TEST_SUITE_P(
    TelnetChannelTest, ChannelReceives,
    ::testing::Values(
        ReceiveCase{"PlainBytesPass", {0x01, 0x03, 0x00, 0x0D}, {0x01, 0x03, 0x00, 0x0D}, {}},
        ReceiveCase{"DoubledIacIsOneFF", {0x11, IAC, IAC, 0x22}, {0x11, 0xFF, 0x22}, {}},
        ReceiveCase{"NopAndGoAheadVanish", {0x01, IAC, NOP, 0x02, IAC, 249}, {0x01, 0x02}, {}},
        ReceiveCase{"DoComPortAccepted", {IAC, DO, COM}, {}, {IAC, WILL, COM}},
        ReceiveCase{"DoBinaryAccepted", {IAC, DO, 0}, {}, {IAC, WILL, 0}},
        ReceiveCase{"WillBinaryAccepted", {IAC, WILL, 0}, {}, {IAC, DO, 0}},
        ReceiveCase{"WillSgaAccepted", {IAC, WILL, 3}, {}, {IAC, DO, 3}},
        ReceiveCase{"WillEchoRefused", {IAC, WILL, ECHO_OPTION}, {}, {IAC, DONT, ECHO_OPTION}},
        ReceiveCase{"WillComPortRefused", {IAC, WILL, COM}, {}, {IAC, DONT, COM}},
        ReceiveCase{
            "DoTerminalTypeRefused", {IAC, DO, TERMINAL_TYPE}, {}, {IAC, WONT, TERMINAL_TYPE}},
        ReceiveCase{"RepeatedRequestRefusedOnce",
                    {IAC, DO, TERMINAL_TYPE, IAC, DO, TERMINAL_TYPE, IAC, WILL, 1, IAC, WILL, 1},
                    {},
                    {IAC, WONT, TERMINAL_TYPE, IAC, DONT, 1}},
        ReceiveCase{"RepeatedAcceptedRequestAnsweredOnce",
                    {IAC, DO, COM, IAC, DO, COM, IAC, WILL, 0, IAC, WILL, 0},
                    {},
                    {IAC, WILL, COM, IAC, DO, 0}},
        ReceiveCase{"DontOfAnOptionNeverOnIsIgnored", {IAC, DONT, 0, IAC, WONT, 1}, {}, {}},
        ReceiveCase{"EnabledThenDisabledIsAcknowledged",
                    {IAC, DO, 0, IAC, DONT, 0},
                    {},
                    {IAC, WILL, 0, IAC, WONT, 0}},
        ReceiveCase{
            "NotificationsIgnoredDataAround",
            {0x41, IAC, SB, COM, 106, 0x60, IAC, SE, IAC, SB, COM, 107, 0x30, IAC, SE, 0x42},
            {0x41, 0x42},
            {}},
        ReceiveCase{"SubnegotiationOfAnotherOptionIgnored",
                    {IAC, SB, TERMINAL_TYPE, 1, IAC, SE, 0x7E},
                    {0x7E},
                    {}},
        // Every IAC sequence inside a subnegotiation: nothing between IAC SB and IAC SE is the
        // line's, and a command inside one is no command (not answered).
        ReceiveCase{"DoubledIacInsideIsTheSubnegotiations",
                    {0x41, IAC, SB, COM, 106, IAC, IAC, IAC, SE, 0x42},
                    {0x41, 0x42},
                    {}},
        ReceiveCase{
            "OptionRequestInsideIsSkippedWithTheRest",
            {0x41, IAC, SB, COM, 101, 0, IAC, WILL, ECHO_OPTION, 0, 0x25, 0x80, IAC, SE, 0x42},
            {0x41, 0x42},
            {}},
        ReceiveCase{"DoInsideIsNotAnswered",
                    {IAC, SB, COM, 106, IAC, DO, TERMINAL_TYPE, 0x60, IAC, SE, 0x42},
                    {0x42},
                    {}},
        ReceiveCase{"CommandOfItsOwnInside",
                    {IAC, SB, COM, 101, 0, IAC, NOP, 0x55, IAC, SE, 0x42},
                    {0x42},
                    {}},
        ReceiveCase{"SubnegotiationInsideEndsAtTheFirstSe",
                    {IAC, SB, COM, 106, IAC, SB, COM, 107, 0x30, IAC, SE, 0x42},
                    {0x42},
                    {}},
        ReceiveCase{"StrayByteAfterIacInside",
                    {IAC, SB, COM, 101, IAC, 0x41, 0, 0x25, 0x80, IAC, SE, 0x42},
                    {0x42},
                    {}},
        ReceiveCase{"DoubledIacAndSeInsideASkippedOneDoNotEndIt",
                    {IAC, SB, COM, 106, IAC, NOP, IAC, IAC, SE, 0x43, IAC, SE, 0x42},
                    {0x42},
                    {}},
        ReceiveCase{"SeWithoutSubnegotiationIsNothing", {0x41, IAC, SE, 0x42}, {0x41, 0x42}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The second call returns nothing because the requests are sent only once. Answers that match what
// was asked are acknowledgments and must not be answered, or negotiation would start over.
TEST(TelnetChannelTest, OpeningRequestsAskOnceAndTheirAnswersAreNotAnsweredAgain) {
    T channel;
    EXPECT_EQ(channel.openingRequests(),
              (Bytes{IAC, WILL, COM, IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 3, IAC, DO, 3}));
    EXPECT_TRUE(channel.openingRequests().empty());
    EXPECT_FALSE(channel.comPortAccepted());

    feed(channel, {IAC, DO, COM, IAC, DO, 0, IAC, WILL, 0, IAC, DO, 3, IAC, WILL, 3});
    EXPECT_TRUE(channel.comPortAccepted());
    EXPECT_TRUE(channel.takeReplies().empty());
}

TEST(TelnetChannelTest, AServerDecliningComPortControlIsSeenAndNotAnswered) {
    T channel;
    channel.openingRequests();
    // DONT to the channel's own WILL COM marks the option refused. WONT 0 answers its DO 0, so
    // neither gets a reply.
    feed(channel, {IAC, DONT, COM, IAC, WONT, 0});
    EXPECT_TRUE(channel.comPortRefused());
    EXPECT_FALSE(channel.comPortAccepted());
    EXPECT_TRUE(channel.takeReplies().empty());
}

TEST(TelnetChannelTest, ConfirmationsAreKeptPerCommandAndForgotten) {
    T channel;
    // Rate 57600 = 0x0000E100; data size 8; parity even; stop size 2; purge 1. The 0xFF of a
    // rate such as 0x0001C2FF arrives doubled.
    feed(channel, {IAC, SB,  COM, 101, 0x00, 0x00, 0xE1, 0x00, IAC, SE,  IAC, SB,  COM,
                   102, 8,   IAC, SE,  IAC,  SB,   COM,  103,  3,   IAC, SE,  IAC, SB,
                   COM, 104, 2,   IAC, SE,   IAC,  SB,   COM,  112, 1,   IAC, SE});
    // The four value bytes are big-endian: 00 00 E1 00 is 57600.
    EXPECT_EQ(channel.confirmation(T::kSetBaudRate), 57600u);
    EXPECT_EQ(channel.confirmation(T::kSetDataSize), 8u);
    EXPECT_EQ(channel.confirmation(T::kSetParity), 3u);
    EXPECT_EQ(channel.confirmation(T::kSetStopSize), 2u);
    EXPECT_EQ(channel.confirmation(T::kPurgeData), 1u);

    channel.forgetConfirmation(T::kSetBaudRate);
    EXPECT_FALSE(channel.confirmation(T::kSetBaudRate));
    feed(channel, {IAC, SB, COM, 101, 0x00, 0x01, 0xC2, IAC, IAC, IAC, SE});
    // The doubled 0xFF counts as one value byte, giving 00 01 C2 FF.
    EXPECT_EQ(channel.confirmation(T::kSetBaudRate), 0x0001C2FFu);

    // A confirmation of the wrong length says nothing.
    channel.forgetConfirmation(T::kSetParity);
    feed(channel, {IAC, SB, COM, 103, 1, 2, IAC, SE});
    // Parity carries one value byte, so a two-byte answer leaves the confirmation unset.
    EXPECT_FALSE(channel.confirmation(T::kSetParity));
}

// A confirmation with a command inside is malformed: it confirms nothing, even when its bytes
// around the command would read as the value asked for.
TEST(TelnetChannelTest, AMalformedConfirmationConfirmsNothing) {
    T channel;
    // Without the NOP here, or the DO COM in the next feed, the bytes 00 00 25 80 would read as
    // 9600. The DO is not answered either, as the empty replies show.
    feed(channel, {IAC, SB, COM, 101, 0x00, 0x00, IAC, NOP, 0x25, 0x80, IAC, SE});
    feed(channel, {IAC, SB, COM, 101, 0x00, 0x00, 0x25, 0x80, IAC, DO, COM, IAC, SE});
    EXPECT_FALSE(channel.confirmation(T::kSetBaudRate));
    EXPECT_TRUE(channel.takeReplies().empty());
}

TEST(TelnetChannelTest, AnOversizedSubnegotiationIsDroppedWholeAndDataResumesAfterIt) {
    T channel;
    // Built from its 100000 data bytes outwards: growing the eight-byte head by them draws a
    // false -Warray-bounds warning from GCC 12 at -O2.
    Bytes in(100000, 0x33);
    // The channel drops the whole oversized subnegotiation but still finds the IAC SE that ends
    // it, so the two bytes after it come through as data.
    in.insert(in.begin(), {IAC, SB, COM, 101, 0, 0, 0x25, 0x80});
    in.insert(in.end(), {IAC, SE, 0x10, 0x20});
    EXPECT_EQ(feed(channel, in), (Bytes{0x10, 0x20}));
    EXPECT_FALSE(channel.confirmation(T::kSetBaudRate));
}

TEST(TelnetChannelTest, OutgoingBytesAreEscapedAndCommandsFramed) {
    const Bytes line = {0x01, 0xFF, 0x02, 0xFF};
    // Every 0xFF in line data is sent doubled, and every other byte is unchanged.
    EXPECT_EQ(T::escape(line.data(), line.size()), (Bytes{0x01, 0xFF, 0xFF, 0x02, 0xFF, 0xFF}));
    // The last argument is the number of value bytes, written big-endian: 9600 in 4 bytes is 00 00
    // 25 80.
    EXPECT_EQ(T::comPortCommand(T::kSetBaudRate, 9600, 4),
              (Bytes{IAC, SB, COM, 1, 0x00, 0x00, 0x25, 0x80, IAC, SE}));
    EXPECT_EQ(T::comPortCommand(T::kPurgeData, T::kPurgeReceiveBuffer, 1),
              (Bytes{IAC, SB, COM, 12, 1, IAC, SE}));
    // Both 0xFF value bytes are doubled inside the frame, which makes it 12 bytes rather than 10.
    EXPECT_EQ(T::comPortCommand(T::kSetBaudRate, 0x0000FFFF, 4),
              (Bytes{IAC, SB, COM, 1, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, IAC, SE}));
}

}  // namespace
}  // namespace zarvel
