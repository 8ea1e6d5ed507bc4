// The network serial library against servers of the test's own making on loopback threads, each
// misbehaving in one way, and the routing library's choice between network and local ports. The
// library runs with short connect and confirmation timeouts; what is checked is the outcome and its
// reason, never how long anything took.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include "platform/NetworkSerialLibrary.h"
#include "platform/RoutingSerialLibrary.h"
#include "platform/TelnetChannel.h"
#include "tests/platform/ComPortServer.h"
#include "tests/platform/LoopbackServer.h"
#include "tests/platform/PortFixtures.h"
#include "tests/platform/SendLimiter.h"
#include "tests/support/Ser2netServer.h"

namespace zarvel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = NetworkFailure::Kind;
using testing::ComPortServer;
using testing::Confirming;
using testing::FullListener;
using testing::LoopbackServer;
using testing::ServerSideParser;
namespace loopback = testing::loopback;
using T = TelnetChannel;

constexpr int kPort = 7;
const NetworkSerialLibrary::Options kShortTimeouts{500, 300};

NetworkAddress addressOf(const std::string& text) {
    return std::get<NetworkAddress>(parseNetworkAddress(text));
}

// Reads until `count` bytes came, the port fails or nothing comes for a while.
Bytes readBack(SerialLibrary& library, int port, std::size_t count) {
    Bytes got;
    while (got.size() < count && library.waitReadable(port, 2000) == 1) {
        std::uint8_t buffer[300];
        const int n = library.sio_read(port, buffer, sizeof buffer);
        if (n < 0) break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

struct ConnectCase {
    const char* name;
    std::string address;
    Kind kind;
    const char* words;
};

TEST(NetworkSerialLibraryTest, EachFailureToConnectSaysItsOwnReasonWithTheAddress) {
    FullListener full;
    const ConnectCase cases[] = {
        {"refused", "tcp://127.0.0.1:" + std::to_string(testing::freeLoopbackPort()), Kind::Refused,
         "connection refused"},
        {"name not resolved", "rfc2217://no-such-host.invalid:2217", Kind::NameNotResolved,
         "'no-such-host.invalid' was not resolved"},
        {"no answer", full.address(), Kind::TimedOut, "no answer to the connect within 500 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkSerialLibrary library(kShortTimeouts);
        EXPECT_EQ(library.openAddress(kPort, addressOf(c.address)), sio::kUnreachable);
        const NetworkFailure failure = library.lastFailure(kPort);
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_EQ(failure.words.rfind(c.address + ": ", 0), 0u) << failure.words;
        EXPECT_NE(failure.words.find(c.words), std::string::npos) << failure.words;
        EXPECT_EQ(library.sio_read(kPort, nullptr, 0), sio::kBadPort);  // nothing is open
    }
}

TEST(NetworkSerialLibraryTest, CancellingWaitsEndsAConnectThatGetsNoAnswer) {
    FullListener full;
    NetworkSerialLibrary library({60000, 60000});
    library.cancelWaits();  // as Ctrl+C does; it holds for every later wait too
    EXPECT_EQ(library.openAddress(kPort, addressOf(full.address())), sio::kCancelled);
    EXPECT_EQ(library.lastFailure(kPort).kind, Kind::None);
}

struct NegotiationCase {
    const char* name;
    LoopbackServer::Behaviour behaviour;
    Kind kind;
    const char* words;
};

// 7-bit noise: never a Telnet command, so the server never takes up the com port option.
Bytes garbage(std::size_t count) {
    Bytes bytes(count);
    std::uint32_t state = 12345;
    for (auto& b : bytes) {
        state = state * 1103515245 + 12345;
        b = static_cast<std::uint8_t>((state >> 16) & 0x7F);
    }
    return bytes;
}

TEST(NetworkSerialLibraryTest, AnRfc2217ServerThatDoesNotNegotiateIsRefusedWithItsReason) {
    const NegotiationCase cases[] = {
        {"half-open: accepts and never answers",
         [](int fd, const std::atomic<bool>& stopping) { loopback::drainUntilGone(fd, stopping); },
         Kind::NegotiationTimedOut, "did not answer the RFC 2217 negotiation within 300 ms"},
        {"garbage",
         [](int fd, const std::atomic<bool>& stopping) {
             const Bytes noise = garbage(64 * 1024);
             while (loopback::sendAll(fd, noise, stopping)) {
             }
         },
         Kind::NegotiationTimedOut, "did not answer"},
        {"endless negotiation of other options",
         [](int fd, const std::atomic<bool>& stopping) {
             const Bytes requests = {T::kIac, T::kDo,   24, T::kIac, T::kWill, 1,
                                     T::kIac, T::kSb,   24, 1,       T::kIac,  T::kSe,
                                     T::kIac, T::kWont, 0,  T::kIac, T::kDont, 3};
             Bytes many;
             for (int i = 0; i < 2000; ++i)
                 many.insert(many.end(), requests.begin(), requests.end());
             bool gone = false;
             while (!gone && loopback::sendAll(fd, many, stopping))
                 loopback::receiveSome(fd, 0, gone);
         },
         Kind::NegotiationTimedOut, "did not answer"},
        {"declines com port control",
         [](int fd, const std::atomic<bool>& stopping) {
             loopback::sendAll(fd, {T::kIac, T::kDont, T::kOptionComPort}, stopping);
             loopback::drainUntilGone(fd, stopping);
         },
         Kind::ComPortDeclined, "declined RFC 2217"},
        {"closes at once", [](int, const std::atomic<bool>&) {}, Kind::ConnectionLost,
         "closed the connection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(c.behaviour);
        NetworkSerialLibrary library(kShortTimeouts);
        EXPECT_EQ(library.openAddress(kPort, addressOf(server.address("rfc2217"))),
                  sio::kUnreachable);
        EXPECT_EQ(library.lastFailure(kPort).kind, c.kind);
        EXPECT_NE(library.lastFailure(kPort).words.find(c.words), std::string::npos)
            << library.lastFailure(kPort).words;
    }
}

TEST(NetworkSerialLibraryTest, SettingsTheServerDoesNotConfirmAsAskedCannotBeMade) {
    const struct {
        const char* name;
        Confirming confirming;
        const char* words;
    } cases[] = {
        {"never confirms", Confirming::Nothing, "did not confirm the rate 19200 within 300 ms"},
        {"confirms another rate", Confirming::AlwaysRate9600, "set the rate 9600 instead of 19200"},
    };
    const int baud19200 = *sio::baudCodeOf(19200);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComPortServer server(c.confirming);
        NetworkSerialLibrary library(kShortTimeouts);
        ASSERT_EQ(library.openAddress(kPort, addressOf(server.server.address("rfc2217"))),
                  sio::kOk);
        EXPECT_EQ(library.sio_ioctl(kPort, baud19200, sio::kDataBits8), sio::kBadParameter);
        EXPECT_EQ(library.lastFailure(kPort).kind, Kind::SettingNotConfirmed);
        EXPECT_NE(library.lastFailure(kPort).words.find(c.words), std::string::npos)
            << library.lastFailure(kPort).words;
        // Control lines are asked for without waiting for a confirmation.
        EXPECT_EQ(library.sio_DTR(kPort, 1), sio::kOk);
        EXPECT_EQ(library.sio_RTS(kPort, 0), sio::kOk);
    }
}

TEST(NetworkSerialLibraryTest, Rfc2217SetsTheLineAndCarriesEveryByteValueBothWays) {
    // An oversized subnegotiation first: dropped, and the negotiation goes on after it.
    Bytes oversized = {T::kIac, T::kSb, T::kOptionComPort, 100};
    oversized.insert(oversized.end(), 100000, 'x');
    oversized.insert(oversized.end(), {T::kIac, T::kSe});
    ComPortServer server(Confirming::Everything, oversized);
    NetworkSerialLibrary library(kShortTimeouts);
    ASSERT_EQ(library.openAddress(kPort, addressOf(server.server.address("rfc2217"))), sio::kOk);
    ASSERT_EQ(library.sio_ioctl(kPort, *sio::baudCodeOf(57600),
                                sio::kDataBits8 | sio::kParityEven | sio::kStopBits2),
              sio::kOk)
        << library.lastFailure(kPort).words;
    EXPECT_EQ(library.sio_getbaud(kPort), 57600);

    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    ASSERT_EQ(library.sio_write(kPort, all.data(), 256), 256);
    EXPECT_EQ(readBack(library, kPort, 256), all);

    ASSERT_EQ(library.discardInput(kPort), sio::kOk);
    // The server saw the settings, in order, and the request to purge its receive buffer.
    const std::vector<std::pair<std::uint8_t, std::uint32_t>> expected = {
        {T::kSetBaudRate, 57600},
        {T::kSetDataSize, 8},
        {T::kSetParity, T::kParityEven},
        {T::kSetStopSize, T::kStopSize2},
        {T::kPurgeData, T::kPurgeReceiveBuffer}};
    for (int i = 0; i < 100 && server.seen().size() < expected.size(); ++i) {
        readBack(library, kPort, 0);
        pollfd none{-1, 0, 0};
        ::poll(&none, 0, 10);
    }
    EXPECT_EQ(server.seen(), expected);
}

TEST(NetworkSerialLibraryTest, ARawPortOnlyRecordsItsSettingsAndSendsTheBytesAsTheyAre) {
    std::mutex lock;
    Bytes received;
    LoopbackServer server([&](int fd, const std::atomic<bool>& stopping) {
        bool gone = false;
        while (!stopping && !gone) {
            const Bytes got = loopback::receiveSome(fd, 20, gone);
            const std::lock_guard guard(lock);
            received.insert(received.end(), got.begin(), got.end());
        }
    });
    NetworkSerialLibrary library(kShortTimeouts);
    // By name: the resolver may give ::1 first, where nothing listens; the next address serves.
    ASSERT_EQ(
        library.openAddress(kPort, addressOf("tcp://localhost:" + std::to_string(server.port()))),
        sio::kOk)
        << library.lastFailure(kPort).words;
    // No rate is made up before the line is set.
    EXPECT_EQ(library.sio_getbaud(kPort), sio::kLineNotSet);
    EXPECT_EQ(library.sio_ioctl(kPort, *sio::baudCodeOf(115200), sio::kDataBits8 | sio::kParityOdd),
              sio::kOk);
    EXPECT_EQ(library.sio_getbaud(kPort), 115200);
    EXPECT_EQ(library.sio_flowctrl(kPort, 0), sio::kOk);
    EXPECT_EQ(library.sio_DTR(kPort, 1), sio::kOk);
    EXPECT_EQ(library.sio_ioctl(kPort, 99, 0), sio::kBadParameter);
    const Bytes frame = {0x00, 0xFF, 0x03};
    ASSERT_EQ(library.sio_write(kPort, frame.data(), 3), 3);
    ASSERT_EQ(library.sio_close(kPort), sio::kOk);
    for (int i = 0; i < 200; ++i) {
        {
            const std::lock_guard guard(lock);
            if (received.size() >= frame.size()) break;
        }
        pollfd none{-1, 0, 0};
        ::poll(&none, 0, 10);
    }
    const std::lock_guard guard(lock);
    EXPECT_EQ(received, frame);
}

TEST(NetworkSerialLibraryTest, AWriteCutShortByItsTimeoutLeavesTheTelnetStreamWhole) {
    std::atomic<bool> reading{false};
    std::atomic<bool> done{false};
    std::size_t received = 0;
    Bytes tail;
    LoopbackServer server([&](int fd, const std::atomic<bool>& stopping) {
        if (!loopback::sendAll(fd, {T::kIac, T::kDo, T::kOptionComPort}, stopping)) return;
        while (!reading && !stopping) {
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 10);
        }
        ServerSideParser parser;
        bool gone = false;
        while (!stopping && !gone && (parser.data.empty() || parser.data.back() != 0x42)) {
            parser.feed(loopback::receiveSome(fd, 20, gone));
        }
        received = parser.data.size() - 1;
        tail.assign(parser.data.end() - std::min<std::size_t>(parser.data.size(), 2),
                    parser.data.end());
        done = true;
        loopback::drainUntilGone(fd, stopping);
    });
    NetworkSerialLibrary library(kShortTimeouts);
    ASSERT_EQ(library.openAddress(kPort, addressOf(server.address("rfc2217"))), sio::kOk);
    ASSERT_EQ(library.sio_SetWriteTimeouts(kPort, 100), sio::kOk);
    // Far more than the socket buffers hold while the server reads nothing: one byte, then 0xFF
    // only, so that a cut at an even count of stream bytes (the kernel's buffers take whole
    // pages) falls between the two halves of a doubled 0xFF.
    Bytes many(16 * 1024 * 1024, 0xFF);
    many[0] = 0x01;
    const int written = library.sio_write(kPort, many.data(), static_cast<int>(many.size()));
    ASSERT_GT(written, 0);
    ASSERT_LT(written, static_cast<int>(many.size()));

    reading = true;
    ASSERT_EQ(library.sio_SetWriteTimeouts(kPort, 10000), sio::kOk);
    const std::uint8_t marker = 0x42;
    ASSERT_EQ(library.sio_write(kPort, &marker, 1), 1);
    for (int i = 0; i < 1000 && !done; ++i) {
        pollfd none{-1, 0, 0};
        ::poll(&none, 0, 10);
    }
    ASSERT_TRUE(done);
    // Exactly the bytes the write said it sent, then the marker: no lone IAC swallowed it.
    EXPECT_EQ(received, static_cast<std::size_t>(written));
    EXPECT_EQ(tail, (Bytes{0xFF, 0x42}));
}

// The request to purge the server's receive buffer cut short by a full socket, at each of its
// bytes in turn: its rest is owed ahead of the next line bytes, so the server reads it whole and
// echoes the line bytes after it. Cut and dropped, the server would take them for the rest of the
// subnegotiation.
TEST(NetworkSerialLibraryTest, APurgeCutShortGoesOutWholeAheadOfTheNextBytes) {
    ComPortServer server(Confirming::Everything);
    NetworkSerialLibrary library(kShortTimeouts);
    ASSERT_EQ(library.openAddress(kPort, addressOf(server.server.address("rfc2217"))), sio::kOk);
    ASSERT_EQ(library.sio_SetWriteTimeouts(kPort, 20), sio::kOk);
    const std::size_t purgeLength =
        T::comPortCommand(T::kPurgeData, T::kPurgeReceiveBuffer, 1).size();
    for (std::size_t cut = 1; cut < purgeLength; ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        testing::limitSendsOnThisThread(cut);
        library.discardInput(kPort);
        testing::limitSendsOnThisThread(std::nullopt);
        const Bytes line = {static_cast<std::uint8_t>(cut), 0xFF};
        ASSERT_EQ(library.sio_write(kPort, line.data(), 2), 2);
        ASSERT_EQ(readBack(library, kPort, 2), line);
    }
    const std::vector<std::pair<std::uint8_t, std::uint32_t>> purges(
        purgeLength - 1, {T::kPurgeData, T::kPurgeReceiveBuffer});
    EXPECT_EQ(server.seen(), purges);
}

TEST(NetworkSerialLibraryTest, AFloodOfDataNeverHoldsAReadAndCanBeDiscarded) {
    for (const char* scheme : {"tcp", "rfc2217"}) {
        SCOPED_TRACE(scheme);
        LoopbackServer server([](int fd, const std::atomic<bool>& stopping) {
            // Com port control accepted, then data and option requests without end.
            Bytes flood = {T::kIac, T::kDo, T::kOptionComPort};
            for (int i = 0; i < 4096; ++i) flood.push_back(static_cast<std::uint8_t>(i));
            flood.insert(flood.end(), {T::kIac, T::kDo, 24, T::kIac, T::kWill, 1});
            while (loopback::sendAll(fd, flood, stopping)) {
            }
        });
        NetworkSerialLibrary library(kShortTimeouts);
        ASSERT_EQ(library.openAddress(kPort, addressOf(server.address(scheme))), sio::kOk);
        std::size_t total = 0;
        for (int i = 0; i < 2000; ++i) {
            ASSERT_EQ(library.waitReadable(kPort, 5000), 1);
            std::uint8_t buffer[256];
            const int n = library.sio_read(kPort, buffer, sizeof buffer);
            ASSERT_GE(n, 0);
            ASSERT_LE(n, 256);
            total += static_cast<std::size_t>(n);
        }
        EXPECT_GT(total, 0u);
        EXPECT_EQ(library.discardInput(kPort), sio::kOk);
        EXPECT_EQ(library.sio_close(kPort), sio::kOk);
    }
}

TEST(NetworkSerialLibraryTest, TelnetCommandsAloneAreNoBytesForTheReader) {
    LoopbackServer server([](int fd, const std::atomic<bool>& stopping) {
        Bytes requests = {T::kIac, T::kDo, T::kOptionComPort};
        for (int i = 0; i < 200; ++i) requests.insert(requests.end(), {T::kIac, T::kDo, 24});
        loopback::sendAll(fd, requests, stopping);
        loopback::drainUntilGone(fd, stopping);
    });
    NetworkSerialLibrary library(kShortTimeouts);
    ASSERT_EQ(library.openAddress(kPort, addressOf(server.address("rfc2217"))), sio::kOk);
    EXPECT_EQ(library.waitReadable(kPort, 200), 0);
    std::uint8_t buffer[16];
    EXPECT_EQ(library.sio_read(kPort, buffer, sizeof buffer), 0);
}

TEST(NetworkSerialLibraryTest, AConnectionTheServerEndsReadsAsADeviceGone) {
    for (const char* scheme : {"tcp", "rfc2217"}) {
        SCOPED_TRACE(scheme);
        const bool rfc2217 = std::string(scheme) == "rfc2217";
        LoopbackServer server([rfc2217](int fd, const std::atomic<bool>& stopping) {
            if (rfc2217) loopback::sendAll(fd, {T::kIac, T::kDo, T::kOptionComPort}, stopping);
            bool gone = false;
            // Ends the connection once the first bytes of the line arrive.
            while (!stopping && !gone) {
                const Bytes got = loopback::receiveSome(fd, 20, gone);
                if (std::find(got.begin(), got.end(), 0x42) != got.end()) return;
            }
        });
        NetworkSerialLibrary library(kShortTimeouts);
        ASSERT_EQ(library.openAddress(kPort, addressOf(server.address(scheme))), sio::kOk);
        const std::uint8_t request = 0x42;
        ASSERT_EQ(library.sio_write(kPort, &request, 1), 1);
        EXPECT_EQ(library.waitReadable(kPort, 5000), 1);
        std::uint8_t buffer[16];
        EXPECT_EQ(library.sio_read(kPort, buffer, sizeof buffer), sio::kBadPort);
        EXPECT_EQ(library.sio_read(kPort, buffer, sizeof buffer), sio::kBadPort);
        EXPECT_EQ(library.sio_write(kPort, &request, 1), sio::kBadPort);
        EXPECT_EQ(library.lastFailure(kPort).kind, Kind::ConnectionLost);
        EXPECT_EQ(library.lastFailure(kPort).words,
                  server.address(scheme) + ": connection lost: the server closed the connection");
        EXPECT_EQ(library.sio_close(kPort), sio::kOk);
    }
}

TEST(RoutingSerialLibraryTest, APortsFolderFileWithAnAddressOpensTheNetworkPortAndALinkTheDevice) {
    testing::ScopedConfigHome home;
    ComPortServer server(Confirming::Everything);
    std::ofstream(home.portsFolder() / "COM3") << server.server.address("rfc2217") << "\n";
    testing::PseudoTerminal pty;
    home.linkPort(4, pty.devicePath());

    RoutingSerialLibrary library(TermiosSerialLibrary::Options{}, kShortTimeouts);
    ASSERT_EQ(library.sio_open(3), sio::kOk) << library.lastNetworkFailure(3).words;
    ASSERT_EQ(library.sio_open(4), sio::kOk);
    EXPECT_TRUE(library.isNetworkPort(3));
    EXPECT_FALSE(library.isNetworkPort(4));
    EXPECT_EQ(library.sio_open(3), sio::kPortBusy);

    const int baud = *sio::baudCodeOf(38400);
    EXPECT_EQ(library.sio_ioctl(3, baud, sio::kDataBits8), sio::kOk);
    EXPECT_EQ(library.sio_ioctl(4, baud, sio::kDataBits8), sio::kOk);
    const std::uint8_t byte = 0x5A;
    ASSERT_EQ(library.sio_write(3, &byte, 1), 1);
    EXPECT_EQ(readBack(library, 3, 1), Bytes{0x5A});  // the server's echo
    ASSERT_EQ(library.sio_write(4, &byte, 1), 1);
    EXPECT_EQ(pty.read(1), Bytes{0x5A});

    // Ctrl+C reaches waits on either kind of port.
    library.cancelWaits();
    EXPECT_EQ(library.waitReadable(3, 60000), sio::kCancelled);
    EXPECT_EQ(library.waitReadable(4, 60000), sio::kCancelled);

    EXPECT_EQ(library.sio_close(3), sio::kOk);
    EXPECT_EQ(library.sio_close(4), sio::kOk);
    EXPECT_EQ(library.sio_read(3, nullptr, 0), sio::kBadPort);
}

// As the window gives up a server's port that is still connecting: one port's waits end, at once
// and for every later wait, while the library's other ports go on; once the port is closed it
// opens again. The cancel comes before the connect here, which it must end all the same (the
// window's background open may not have reached the library yet).
TEST(RoutingSerialLibraryTest, CancellingOnePortsWaitsEndsItsConnectAloneUntilItIsClosed) {
    FullListener noAnswer;
    ComPortServer server(Confirming::Everything);
    constexpr int kOther = 8;
    RoutingSerialLibrary library(TermiosSerialLibrary::Options{}, {60000, 60000});
    ASSERT_EQ(library.openAddress(kOther, addressOf(server.server.address("rfc2217"))), sio::kOk);

    library.cancelPortWaits(kPort);
    EXPECT_EQ(library.openAddress(kPort, addressOf(noAnswer.address())), sio::kCancelled);
    EXPECT_EQ(library.openAddress(kPort, addressOf(noAnswer.address())), sio::kCancelled);
    EXPECT_EQ(library.lastNetworkFailure(kPort).kind, Kind::None);

    const std::uint8_t byte = 0x5A;
    ASSERT_EQ(library.sio_write(kOther, &byte, 1), 1);
    EXPECT_EQ(readBack(library, kOther, 1), Bytes{0x5A});  // its waits were not cancelled
    EXPECT_EQ(library.pauseCancellably(0), sio::kOk);
    ASSERT_EQ(library.sio_close(kOther), sio::kOk);

    ASSERT_EQ(library.sio_close(kPort), sio::kOk);
    ASSERT_EQ(library.openAddress(kPort, addressOf(server.server.address("rfc2217"))), sio::kOk)
        << library.lastNetworkFailure(kPort).words;
    EXPECT_EQ(library.sio_ioctl(kPort, *sio::baudCodeOf(19200), sio::kDataBits8), sio::kOk);
    EXPECT_EQ(library.sio_close(kPort), sio::kOk);
}

// A list of ports names a server's port from its entry alone, even one where nothing listens:
// connecting is left to the open, which says why it cannot. A malformed address names no port.
TEST(RoutingSerialLibraryTest, AnEntryHoldingAnAddressIsListedWithoutOpening) {
    testing::ScopedConfigHome home;
    const std::string nobody = "127.0.0.1:" + std::to_string(testing::freeLoopbackPort());
    std::ofstream(home.portsFolder() / "COM3") << "rfc2217://" << nobody << "\n";
    std::ofstream(home.portsFolder() / "COM4") << "tcp://" << nobody;
    std::ofstream(home.portsFolder() / "COM5") << "rfc2217://127.0.0.1\n";  // no port
    std::ofstream(home.portsFolder() / "COM6") << "not an address";
    testing::PseudoTerminal pty;
    home.linkPort(7, pty.devicePath());

    RoutingSerialLibrary library(TermiosSerialLibrary::Options{}, kShortTimeouts);
    const struct {
        int port;
        bool listed;
    } cases[] = {{3, true}, {4, true}, {5, false}, {6, false}, {7, false}, {8, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("COM" + std::to_string(c.port));
        EXPECT_EQ(library.listedWithoutOpening(c.port), c.listed);
        EXPECT_FALSE(library.isNetworkPort(c.port));
    }
    // Opening it is what connects, and says why it cannot.
    EXPECT_EQ(library.sio_open(3), sio::kUnreachable);
    EXPECT_EQ(library.lastNetworkFailure(3).kind, NetworkFailure::Kind::Refused);
}

}  // namespace
}  // namespace zarvel
