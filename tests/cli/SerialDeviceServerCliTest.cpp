// zarvel-cli as a program reaching zarvel-sim through Debian's ser2net, a real serial device
// server, started by each test on 127.0.0.1 in front of the simulator's pseudo-terminal, raw and
// with RFC 2217; servers of the test's own for the ways a connection fails; and the simulator
// echoing what it hears, as a half-duplex RS-485 line does. The simulator answers only at its own
// rate and stop bits (--strict), so an answer through an RFC 2217 server proves the rate was set
// through it.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "platform/PortPaths.h"
#include "tests/cli/CliProcess.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/platform/LoopbackServer.h"
#include "tests/support/Ser2netServer.h"
#include "tests/tools/SimProcess.h"
#include "tests/tools/SimTestSupport.h"

namespace zarvel::cli::testing {
namespace {

using sim::testing::SimProcess;
using zarvel::testing::FullListener;
using zarvel::testing::LoopbackServer;
using zarvel::testing::Ser2netServer;
namespace loopback = zarvel::testing::loopback;

// The module's own rate: not the factory 9600 an RFC 2217 server's line starts at, so that find
// must set the rate through the server to reach it.
const std::string kModuleRate = "19200";
constexpr int kServerCom = 44;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class SerialDeviceServerCli : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/dev/ptmx")) GTEST_SKIP() << "no pseudo-terminals here";
    }

    // The strict simulator at the module's rate and ser2net in front of it: a raw server's line
    // fixed at the module's rate, an RFC 2217 server's at 9600 until a client sets it.
    void startServer(Ser2netServer::Mode mode, std::vector<std::string> simOptions = {}) {
        sim_ = std::make_unique<SimProcess>(
            std::vector<std::string>{"--strict", "--baud", kModuleRate} + simOptions);
        ASSERT_TRUE(sim_->started());
        const std::string device = sim_->firstLine();
        ASSERT_FALSE(device.empty());
        const std::string line = mode == Ser2netServer::Mode::Raw ? kModuleRate + "n81" : "9600n81";
        server_ = std::make_unique<Ser2netServer>(ZARVEL_SER2NET_PATH, mode, device, line);
        ASSERT_TRUE(server_->started()) << server_->log();
    }
    std::string address() const { return server_->addressText(); }
    std::string file(const std::string& name) const { return (home_.path() / name).string(); }

    sim::testing::PrivateConfigHome home_;
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<Ser2netServer> server_;
};

TEST_F(SerialDeviceServerCli, FindSweepsTheRateThroughAnRfc2217ServerThenGetSetAndApplyWork) {
    ASSERT_NO_FATAL_FAILURE(startServer(Ser2netServer::Mode::Rfc2217));
    const CliRun find =
        runCli({"-p", address(), "find", "--json", "--rates", "9600,38400," + kModuleRate});
    ASSERT_EQ(find.status, 0) << find.err << server_->log();
    const QJsonObject found = jsonLines(find.out).at(0);
    EXPECT_EQ(found["port"].toString().toStdString(), address());
    EXPECT_EQ(found["baud"].toInt(), 19200);
    EXPECT_EQ(found["random-id"].toInt(), 14972);

    const std::vector<std::string> at = {"-p", address(), "-b", kModuleRate};
    const CliRun set =
        runCli(at + std::vector<std::string>{"set", "frame-id=9", "work-mode=transparent"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_TRUE(contains(set.out, "written and verified")) << set.out;
    const std::string profile = file("profile.json");
    std::ofstream(profile) << R"({"frame-id": 33, "can-reply-timeout": 250})";
    EXPECT_EQ(runCli(at + std::vector<std::string>{"apply", profile}).status, 0);
    const CliRun get = runCli(at + std::vector<std::string>{"--json", "get"});
    ASSERT_EQ(get.status, 0) << get.err;
    const QJsonObject settings = jsonLines(get.out).at(0)["settings"].toObject();
    EXPECT_EQ(settings["frame-id"].toInt(), 33);
    EXPECT_EQ(settings["work-mode"].toString(), "transparent");
    EXPECT_EQ(settings["can-reply-timeout"].toInt(), 250);
    EXPECT_EQ(jsonLines(get.out).at(0)["device"].toString().toStdString(), address());

    // At a rate the module does not talk at, nothing answers: the rate really is set.
    EXPECT_EQ(runCli({"-p", address(), "-t", "300", "--retries", "0", "get", "frame-id"}).status,
              4);
}

// A station on a COM entry that holds a server's address: the server is not there yet, so the
// station shows why and connects again at its pace; once the server answers, the module behind
// it is provisioned through RFC 2217 and the attempt recorded. The server stopped under the
// waiting station and started again with another module behind it, that module is done too.
TEST_F(SerialDeviceServerCli, AStationWaitsForItsServerThenProvisionsThroughIt) {
    const std::string com = "COM" + std::to_string(kServerCom);
    const auto holdAddress = [&](const std::string& text) {
        std::filesystem::create_directories(home_.portEntry(kServerCom).parent_path());
        std::ofstream(home_.portEntry(kServerCom)) << text << "\n";
    };
    const std::uint16_t nobody = zarvel::testing::freeLoopbackPort();
    ASSERT_NE(nobody, 0);
    holdAddress("rfc2217://127.0.0.1:" + std::to_string(nobody));
    const std::string profile = file("line.json");
    std::ofstream(profile) << R"({"frame-id": 7, "can-baud": 115200})";
    const std::string db = "sqlite:" + file("records.sqlite");

    CliProcess station({"-p", com, "--json", "provision", profile, "--db", db, "--rates",
                        "9600," + kModuleRate, "--station-name", "net"});
    ASSERT_TRUE(station.waitForOut("\"event\":\"server-unreachable\"")) << station.outSoFar();
    EXPECT_TRUE(contains(station.outSoFar(), "connection refused")) << station.outSoFar();

    ASSERT_NO_FATAL_FAILURE(startServer(Ser2netServer::Mode::Rfc2217));
    holdAddress(address());
    ASSERT_TRUE(station.waitForOut("\"event\":\"done\"")) << station.outSoFar() << server_->log();
    const CliRun get = runCli({"-p", address(), "-b", kModuleRate, "--json", "get", "frame-id"});
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(jsonLines(get.out).at(0)["settings"].toObject()["frame-id"].toInt(), 7);

    server_->stop();
    ASSERT_TRUE(station.waitForOut("\"event\":\"server-unreachable\"", 2)) << station.outSoFar();
    ASSERT_NO_FATAL_FAILURE(startServer(Ser2netServer::Mode::Rfc2217, {"--set", "0x21=4660"}));
    holdAddress(address());
    ASSERT_TRUE(station.waitForOut("\"event\":\"done\"", 2)) << station.outSoFar();
    station.signal(SIGINT);
    const CliRun run = station.finish();
    EXPECT_EQ(run.status, 130) << run.err;
    std::vector<QJsonObject> done;
    int back = 0;
    for (const QJsonObject& event : jsonLines(run.out)) {
        if (event["event"] == "done") done.push_back(event);
        back += event["event"] == "server-back" ? 1 : 0;
    }
    EXPECT_EQ(back, 2) << run.out;
    ASSERT_EQ(done.size(), 2u) << run.out;
    EXPECT_EQ(done[0]["port"].toString().toStdString(), com);
    EXPECT_EQ(done[0]["random-id"].toInt(), 14972);
    EXPECT_EQ(done[1]["random-id"].toInt(), 4660);
    for (const QJsonObject& attempt : done) EXPECT_EQ(attempt["result"].toString(), "ok");

    const CliRun history = runCli({"history", "--json", "--db", db});
    ASSERT_EQ(history.status, 0) << history.err;
    const auto attempts = jsonLines(history.out);
    ASSERT_EQ(attempts.size(), 2u) << history.out;
    for (const QJsonObject& attempt : attempts) {
        EXPECT_EQ(attempt["station"].toString(), "net");
        EXPECT_EQ(attempt["result"].toString(), "ok");
        EXPECT_EQ(attempt["after"].toObject()["frame-id"].toInt(), 7);
    }
}

TEST_F(SerialDeviceServerCli, AComNumberAssignedAnRfc2217AddressIsReadAndSavedForTheWindow) {
    ASSERT_NO_FATAL_FAILURE(startServer(Ser2netServer::Mode::Rfc2217));
    const std::string com = "COM" + std::to_string(kServerCom);
    const CliRun assign = runCli({"assign", com, address()});
    ASSERT_EQ(assign.status, 0) << assign.err;
    EXPECT_TRUE(contains(assign.out, " holds " + address())) << assign.out;
    std::ifstream entry(home_.portEntry(kServerCom));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(entry), {}), address() + "\n");

    const CliRun get = runCli({"-p", com, "-b", kModuleRate, "get", "serial-baud"});
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_TRUE(contains(get.out, "19200")) << get.out;

    const CliRun find = runCli({"-p", com, "find", "--rates", "9600," + kModuleRate, "--save"});
    ASSERT_EQ(find.status, 0) << find.err;
    EXPECT_TRUE(contains(find.err, "saved for the window")) << find.err;
    const QSettings stored(QString::fromStdString(settingsFile().string()), QSettings::IniFormat);
    EXPECT_EQ(stored.value(kStoredRateIndexKey).toString(), "6");  // 19200 in the window's list

    // find without -p sweeps the entry with the ports that open.
    const CliRun all = runCli({"find", "--json", "--rates", "9600," + kModuleRate});
    bool listed = false;
    for (const QJsonObject& module : jsonLines(all.out)) {
        listed = listed || (module["port"] == QString::fromStdString(com) &&
                            module["device"] == QString::fromStdString(address()));
    }
    EXPECT_TRUE(listed) << all.out << all.err;

    // An address given with -p is no COM number: nothing is stored.
    std::filesystem::remove(settingsFile());
    const CliRun byAddress =
        runCli({"-p", address(), "find", "--rates", "9600," + kModuleRate, "--save"});
    EXPECT_EQ(byAddress.status, 0) << byAddress.err;
    EXPECT_TRUE(contains(byAddress.err, "not saved: the window opens COM numbers only"))
        << byAddress.err;
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
}

TEST_F(SerialDeviceServerCli, ARawServerIsProbedOnceAtTheGivenSettingsAndNotSaved) {
    ASSERT_NO_FATAL_FAILURE(startServer(Ser2netServer::Mode::Raw));
    const std::vector<std::string> at = {"-p", address(), "-b", kModuleRate};
    const CliRun set = runCli(at + std::vector<std::string>{"set", "frame-id=12"});
    EXPECT_EQ(set.status, 0) << set.err;
    const CliRun get = runCli(at + std::vector<std::string>{"--json", "get", "frame-id"});
    EXPECT_EQ(jsonLines(get.out).at(0)["settings"].toObject()["frame-id"].toInt(), 12) << get.err;

    const CliRun find = runCli(at + std::vector<std::string>{"find", "--json"});
    ASSERT_EQ(find.status, 0) << find.err;
    EXPECT_EQ(jsonLines(find.out).at(0)["baud"].toInt(), 19200);
    EXPECT_TRUE(contains(find.err, address() + ": probed once, at 19200 8N1: a raw TCP server's"))
        << find.err;

    ASSERT_EQ(runCli({"assign", "COM45", address()}).status, 0);
    const CliRun save = runCli({"-p", "COM45", "-b", kModuleRate, "find", "--save"});
    EXPECT_EQ(save.status, 0) << save.err;
    EXPECT_TRUE(contains(save.err, "not saved: COM45 (" + address() + ") is a raw TCP server"))
        << save.err;
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
    // Without -b, find keeps refusing the line options of a local port.
    EXPECT_EQ(runCli({"-p", "3", "-b", kModuleRate, "find"}).status, 2);
}

// A station on a raw server: the line is the server's, so the station probes only at -b,
// --parity and --stop-bits and names that line. A profile that would move the module's serial
// side off it is refused before anything is touched.
TEST_F(SerialDeviceServerCli, AStationOnARawServerWorksAtTheGivenLineAndRefusesASerialProfile) {
    ASSERT_NO_FATAL_FAILURE(startServer(Ser2netServer::Mode::Raw));
    const std::string profile = file("line.json");
    const std::vector<std::string> station = {"-p",        address(), "-b",
                                              kModuleRate, "--json",  "provision",
                                              profile,     "--db",    "sqlite:" + file("r.sqlite"),
                                              "--once"};
    std::ofstream(profile) << R"({"frame-id": 7, "serial-parity": "even"})";
    const CliRun refused = runCli(station);
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_TRUE(contains(refused.err, address() + ": the profile sets serial-parity, but a raw"))
        << refused.err;
    EXPECT_TRUE(contains(refused.err, "RFC 2217 port instead (rfc2217://")) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_FALSE(std::filesystem::exists(file("r.sqlite")));

    std::ofstream(profile) << R"({"frame-id": 7, "can-baud": 115200})";
    const CliRun run = runCli(station);
    ASSERT_EQ(run.status, 0) << run.err << run.out << server_->log();
    std::vector<QJsonObject> found;
    for (const QJsonObject& event : jsonLines(run.out)) {
        if (event["event"] == "found") found.push_back(event);
        if (event["event"] == "done") {
            EXPECT_EQ(event["result"].toString(), "ok") << run.out;
        }
    }
    ASSERT_EQ(found.size(), 1u) << run.out;
    EXPECT_EQ(found[0]["baud"].toInt(), 19200);
    EXPECT_EQ(found[0]["framing"].toString(), "8N1");
}

TEST_F(SerialDeviceServerCli, PortsListsNetworkEntriesAndProbesThemOnlyWhenAsked) {
    ASSERT_NO_FATAL_FAILURE(startServer(Ser2netServer::Mode::Rfc2217));
    const std::string refused =
        "tcp://127.0.0.1:" + std::to_string(zarvel::testing::freeLoopbackPort());
    ASSERT_EQ(runCli({"assign", "COM44", address()}).status, 0);
    ASSERT_EQ(runCli({"assign", "COM46", refused}).status, 0);

    const auto networkEntries = [](const std::string& out) {
        std::map<std::string, QJsonObject> entries;
        for (const QJsonObject& port : jsonLines(out)) {
            if (port["kind"] == "network") entries[port["port"].toString().toStdString()] = port;
        }
        return entries;
    };
    const CliRun listed = runCli({"ports", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    auto entries = networkEntries(listed.out);
    ASSERT_EQ(entries.size(), 2u) << listed.out;
    EXPECT_EQ(entries["COM44"]["address"].toString().toStdString(), address());
    EXPECT_TRUE(entries["COM44"]["openable"].isNull());
    EXPECT_FALSE(entries["COM44"].contains("reachable"));

    const CliRun probed = runCli({"ports", "--json", "--probe"});
    ASSERT_EQ(probed.status, 0) << probed.err;
    entries = networkEntries(probed.out);
    EXPECT_EQ(entries["COM44"]["reachable"], true) << probed.out;
    EXPECT_TRUE(entries["COM44"]["reason"].isNull());
    EXPECT_EQ(entries["COM46"]["reachable"], false);
    EXPECT_EQ(entries["COM46"]["reason"].toString(), "connection refused");
    EXPECT_EQ(entries["COM46"]["address"].toString().toStdString(), refused);

    const CliRun text = runCli({"ports", "--probe"});
    EXPECT_TRUE(
        contains(text.out, address() + "  network (serial device server, RFC 2217)  reachable"))
        << text.out;
    EXPECT_TRUE(contains(text.out, refused + "  network (serial device server, raw TCP)  "
                                             "(unreachable: connection refused)"))
        << text.out;
}

struct FailureCase {
    const char* name;
    std::string address;
    int status;
    const char* words;
};

TEST_F(SerialDeviceServerCli, EachWayAServerCannotBeReachedHasItsStatusAndSaysWhyWithTheAddress) {
    const FullListener full;
    // Takes up Telnet Com Port Control (IAC DO COM-PORT-OPTION), then never confirms a setting.
    LoopbackServer unconfirming([](int fd, const std::atomic<bool>& stopping) {
        if (loopback::sendAll(fd, {0xFF, 0xFD, 0x2C}, stopping)) {
            loopback::drainUntilGone(fd, stopping);
        }
    });
    const FailureCase cases[] = {
        {"malformed", "rfc2217://127.0.0.1", 2, "the port is missing after the host"},
        {"refused", "tcp://127.0.0.1:" + std::to_string(zarvel::testing::freeLoopbackPort()), 3,
         "connection refused"},
        {"not resolved", "rfc2217://no-such-host.invalid:2217", 3, "was not resolved"},
        {"no answer to the connect", full.address(), 3, "no answer to the connect within"},
        {"a setting not confirmed", unconfirming.address("rfc2217"), 3,
         "did not confirm the rate 9600"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = runCli({"-p", c.address, "get", "frame-id"});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(contains(run.err, c.address)) << run.err;
        EXPECT_TRUE(contains(run.err, c.words)) << run.err;
    }
}

TEST_F(SerialDeviceServerCli, AConnectionLostDuringACommandEndsItWithStatus1AndSaysSo) {
    // A server that takes the first request and then closes the connection.
    LoopbackServer closing([](int fd, const std::atomic<bool>& stopping) {
        bool gone = false;
        while (!stopping && !gone && loopback::receiveSome(fd, 20, gone).empty()) {
        }
    });
    const std::string closingAddress = closing.address("tcp");
    const CliRun run = runCli({"-p", closingAddress, "-t", "5000", "get", "frame-id"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(contains(run.err, closingAddress + ": reading frame-id: connection lost"))
        << run.err;

    // The same through ser2net, stopped while the command runs.
    ASSERT_NO_FATAL_FAILURE(startServer(Ser2netServer::Mode::Rfc2217));
    const std::string log = file("traffic.log");
    CliProcess waiting({"-p", address(), "-b", "9600", "-t", "60000", "--log", log, "get"});
    for (int i = 0; i < 500 && std::ifstream(log).peek() == std::ifstream::traits_type::eof();
         ++i) {
        pollfd none{-1, 0, 0};
        poll(&none, 0, 10);
    }
    server_->stop();
    const CliRun lost = waiting.finish(std::chrono::seconds(10));
    EXPECT_EQ(lost.status, 1) << lost.err;
    EXPECT_TRUE(contains(lost.err, "connection lost")) << lost.err;
    EXPECT_TRUE(contains(lost.err, address())) << lost.err;
}

// The simulator echoing every byte it hears, directly on its pseudo-terminal.
TEST_F(SerialDeviceServerCli, AnEchoingLineWorksWithLocalEchoAndWithoutAModuleNeverPassesAWrite) {
    sim_ = std::make_unique<SimProcess>(
        std::vector<std::string>{"--com", "30", "--baud", "115200", "--echo"});
    ASSERT_TRUE(sim_->started());
    ASSERT_FALSE(sim_->firstLine().empty());
    const std::vector<std::string> fast = {"-p", "30", "-b", "115200", "-t", "200"};
    const std::vector<std::string> echo = fast + std::vector<std::string>{"--local-echo"};

    const CliRun set = runCli(echo + std::vector<std::string>{"set", "frame-id=21"});
    EXPECT_EQ(set.status, 0) << set.err;
    const CliRun get = runCli(fast + std::vector<std::string>{"--json", "get", "frame-id"});
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(jsonLines(get.out).at(0)["settings"].toObject()["frame-id"].toInt(), 21);

    // The module taken off the line: the echo alone comes back.
    sim_->signal(SIGUSR2);
    ASSERT_TRUE(sim_->waitForLog("module disconnected"));
    for (const bool localEcho : {false, true}) {
        SCOPED_TRACE(localEcho ? "with --local-echo" : "without --local-echo");
        const CliRun write =
            runCli((localEcho ? echo : fast) +
                   std::vector<std::string>{"--retries", "0", "set", "frame-id=7"});
        EXPECT_EQ(write.status, 4) << write.err;
        EXPECT_FALSE(contains(write.out, "written and verified")) << write.out;
    }
    // Unverified, the echo passes for the confirmation: it proves nothing, as the help says.
    EXPECT_EQ(runCli(fast + std::vector<std::string>{"--no-verify", "set", "frame-id=7"}).status,
              0);
}

}  // namespace
}  // namespace zarvel::cli::testing
