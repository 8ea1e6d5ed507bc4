// The network serial library through Debian's ser2net, a real serial device server, started by
// each test on 127.0.0.1 in front of zarvel-sim's pseudo-terminal, raw and with RFC 2217. The
// simulator answers only at its own rate and stop bits (--strict), so an answer proves the line
// settings reached the pseudo-terminal; a pseudo-terminal keeps no parity, so parity is proved by
// the server confirming what it was asked.
#include <gtest/gtest.h>

#include "platform/NetworkSerialLibrary.h"
#include "tests/support/Ser2netServer.h"
#include "tests/tools/SimProcess.h"

namespace zarvel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using sim::testing::SimProcess;
using testing::Ser2netServer;

constexpr int kPort = 5;
// Station 0, read one register at 0x0000 (the device type), and the module's answer 0x5A56.
const Bytes kReadDeviceType = {0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x85, 0xDB};
const Bytes kDeviceTypeAnswer = {0x00, 0x03, 0x02, 0x5A, 0x56, 0x3F, 0x1A};
// Long enough for the simulator to answer through the server; a strict simulator at other
// settings never does.
constexpr std::int32_t kReplyWaitMs = 1500;

NetworkAddress addressOf(const std::string& text) {
    return std::get<NetworkAddress>(parseNetworkAddress(text));
}

// Sends the read request and collects what comes back until the whole answer is there or the
// line stays quiet; a failure of the port ends it too.
Bytes ask(NetworkSerialLibrary& library) {
    library.discardInput(kPort);
    if (library.sio_write(kPort, kReadDeviceType.data(),
                          static_cast<int>(kReadDeviceType.size())) !=
        static_cast<int>(kReadDeviceType.size())) {
        return {};
    }
    Bytes got;
    while (got.size() < kDeviceTypeAnswer.size() &&
           library.waitReadable(kPort, kReplyWaitMs) == 1) {
        std::uint8_t buffer[64];
        const int n = library.sio_read(kPort, buffer, sizeof buffer);
        if (n < 0) break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

int mode(int parity, int stop) { return sio::kDataBits8 | parity | stop; }

class Ser2netEndToEnd : public ::testing::Test {
protected:
    // The simulator with the given options, and ser2net in front of its pseudo-terminal.
    void start(std::vector<std::string> simOptions, Ser2netServer::Mode serverMode) {
        sim_ = std::make_unique<SimProcess>(std::move(simOptions));
        ASSERT_TRUE(sim_->started());
        const std::string device = sim_->firstLine();
        ASSERT_FALSE(device.empty());
        server_ = std::make_unique<Ser2netServer>(ZARVEL_SER2NET_PATH, serverMode, device);
        ASSERT_TRUE(server_->started()) << server_->log();
    }

    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<Ser2netServer> server_;
    NetworkSerialLibrary library_;
};

TEST_F(Ser2netEndToEnd, ARawServerCarriesARequestAndItsAnswer) {
    ASSERT_NO_FATAL_FAILURE(start({}, Ser2netServer::Mode::Raw));
    ASSERT_EQ(library_.openAddress(kPort, addressOf(server_->addressText())), sio::kOk)
        << library_.lastFailure(kPort).words;
    // Recorded only: the server's line stays at 9600 8N1 whatever is asked.
    ASSERT_EQ(library_.sio_ioctl(kPort, *sio::baudCodeOf(9600), mode(sio::kParityNone, 0)),
              sio::kOk);
    EXPECT_EQ(ask(library_), kDeviceTypeAnswer);
}

TEST_F(Ser2netEndToEnd, Rfc2217SetsRateAndStopBitsOnTheServersLine) {
    ASSERT_NO_FATAL_FAILURE(
        start({"--strict", "--baud", "19200", "--stop", "2"}, Ser2netServer::Mode::Rfc2217));
    ASSERT_EQ(library_.openAddress(kPort, addressOf(server_->addressText())), sio::kOk)
        << library_.lastFailure(kPort).words;
    const int rate9600 = *sio::baudCodeOf(9600);
    const int rate19200 = *sio::baudCodeOf(19200);

    // Each setting is confirmed by the server; only the module's own rate and stop bits answer.
    const struct {
        const char* name;
        int rate;
        int mode;
        bool answers;
    } steps[] = {
        {"9600, 1 stop bit", rate9600, mode(sio::kParityNone, sio::kStopBits1), false},
        {"19200, 1 stop bit", rate19200, mode(sio::kParityNone, sio::kStopBits1), false},
        {"19200, 2 stop bits, even parity", rate19200, mode(sio::kParityEven, sio::kStopBits2),
         true},
        {"19200, 2 stop bits, odd parity", rate19200, mode(sio::kParityOdd, sio::kStopBits2), true},
        {"9600, 2 stop bits", rate9600, mode(sio::kParityNone, sio::kStopBits2), false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_EQ(library_.sio_ioctl(kPort, step.rate, step.mode), sio::kOk)
            << library_.lastFailure(kPort).words;
        EXPECT_EQ(library_.lastFailure(kPort).kind, NetworkFailure::Kind::None);
        EXPECT_EQ(library_.sio_getbaud(kPort),
                  sio::kBaudRates[static_cast<std::size_t>(step.rate)]);
        if (step.answers) {
            EXPECT_EQ(ask(library_), kDeviceTypeAnswer);
        } else {
            EXPECT_TRUE(ask(library_).empty());
        }
    }
}

TEST_F(Ser2netEndToEnd, EveryByteValueCrossesTheServerUnchangedBothWays) {
    // The simulator echoes what it hears: 0xFF (doubled inside Telnet), CR, NUL and the rest
    // must come back exactly as they went.
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
    for (const auto serverMode : {Ser2netServer::Mode::Raw, Ser2netServer::Mode::Rfc2217}) {
        SCOPED_TRACE(serverMode == Ser2netServer::Mode::Raw ? "raw" : "rfc2217");
        ASSERT_NO_FATAL_FAILURE(start({"--echo"}, serverMode));
        ASSERT_EQ(library_.openAddress(kPort, addressOf(server_->addressText())), sio::kOk)
            << library_.lastFailure(kPort).words;
        ASSERT_EQ(library_.sio_ioctl(kPort, *sio::baudCodeOf(9600), mode(sio::kParityNone, 0)),
                  sio::kOk);
        ASSERT_EQ(library_.sio_write(kPort, all.data(), 256), 256);
        Bytes got;
        while (got.size() < all.size() && library_.waitReadable(kPort, kReplyWaitMs) == 1) {
            std::uint8_t buffer[300];
            const int n = library_.sio_read(kPort, buffer, sizeof buffer);
            if (n < 0) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        EXPECT_EQ(got, all);
        library_.sio_close(kPort);
        server_.reset();
        sim_.reset();
    }
}

TEST_F(Ser2netEndToEnd, TheServerStoppingWhileThePortIsOpenReadsAsADeviceGone) {
    for (const auto serverMode : {Ser2netServer::Mode::Raw, Ser2netServer::Mode::Rfc2217}) {
        SCOPED_TRACE(serverMode == Ser2netServer::Mode::Raw ? "raw" : "rfc2217");
        ASSERT_NO_FATAL_FAILURE(start({}, serverMode));
        ASSERT_EQ(library_.openAddress(kPort, addressOf(server_->addressText())), sio::kOk)
            << library_.lastFailure(kPort).words;
        ASSERT_EQ(library_.sio_ioctl(kPort, *sio::baudCodeOf(9600), mode(sio::kParityNone, 0)),
                  sio::kOk);
        ASSERT_EQ(ask(library_), kDeviceTypeAnswer);

        server_->stop();
        int result = 0;
        for (int reads = 0; reads < 1000 && result >= 0; ++reads) {
            if (library_.waitReadable(kPort, 5000) != 1) break;
            std::uint8_t buffer[64];
            result = library_.sio_read(kPort, buffer, sizeof buffer);
        }
        EXPECT_EQ(result, sio::kBadPort);
        EXPECT_EQ(library_.lastFailure(kPort).kind, NetworkFailure::Kind::ConnectionLost);
        EXPECT_EQ(library_.lastFailure(kPort).words.rfind(
                      server_->addressText() + ": connection lost", 0),
                  0u)
            << library_.lastFailure(kPort).words;
        EXPECT_EQ(library_.sio_close(kPort), sio::kOk);
        server_.reset();
        sim_.reset();
    }
}

}  // namespace
}  // namespace zarvel
