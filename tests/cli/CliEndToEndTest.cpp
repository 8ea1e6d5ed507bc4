// zarvel-cli as a program against zarvel-sim on pseudo-terminals, each test in a configuration
// home of its own (ports folder, the window's settings file).
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/PortPaths.h"
#include "platform/TermiosSerialLibrary.h"
#include "tests/cli/CliProcess.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/tools/SimProcess.h"
#include "tests/tools/SimTestSupport.h"

namespace zarvel::cli::testing {
namespace {

using sim::testing::SimProcess;

// Fast line and short timeouts wherever a test is not about them.
const std::vector<std::string> kFast = {"-b", "115200", "-t", "200"};

// Gives the whole file, or an empty string when it cannot be opened; the Ctrl-C test relies on
// this while the log does not exist yet.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CliEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test needs pseudo-terminals for its simulated modules, so none runs without
        // /dev/ptmx.
        if (!std::filesystem::exists("/dev/ptmx")) GTEST_SKIP() << "no pseudo-terminals here";
    }

    // A simulated module appearing as COM<com>; returns its device, "" when it did not start.
    std::string startModule(int com, std::vector<std::string> options = {}) {
        // --com goes first, so the simulator appears as COM<com>; the caller's options follow.
        options.insert(options.begin(), {"--com", std::to_string(com)});
        // The simulators stay in sims_, so each keeps running until the fixture is destroyed at
        // the end of the test.
        sims_.push_back(std::make_unique<SimProcess>(options));
        return sims_.back()->started() ? sims_.back()->firstLine() : "";
    }
    std::string file(const std::string& name) const { return (home_.path() / name).string(); }

    // A configuration home for this test alone, so port entries and the window's settings file
    // never pass from one test to another.
    sim::testing::PrivateConfigHome home_;

private:
    std::vector<std::unique_ptr<SimProcess>> sims_;
};

TEST_F(CliEndToEnd, GetSetDumpAndApplyRoundTrip) {
    ASSERT_NE(startModule(3, {"--baud", "115200"}), "");
    const std::string profile = file("profile.json");
    // The dump taken before any change is the baseline that apply later restores.
    ASSERT_EQ(runCli(kFast + std::vector<std::string>{"-p", "COM3", "dump", profile}).status, 0);

    const CliRun set = runCli(
        kFast + std::vector<std::string>{"-p", "3", "set", "serial-parity=odd", "can-baud=43000",
                                         "frame-id=65535", "serial-stop-bits=1.5"});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_NE(set.out.find("written and verified"), std::string::npos) << set.out;

    const CliRun changed = runCli(kFast + std::vector<std::string>{"-p", "3", "--json", "get"});
    ASSERT_EQ(changed.status, 0) << changed.err;
    const QJsonObject module = jsonLines(changed.out).at(0);
    EXPECT_EQ(module["port"].toString(), "COM3");
    EXPECT_EQ(module["baud"].toInt(), 115200);
    EXPECT_EQ(module["framing"].toString(), "8N1");
    EXPECT_EQ(module["station"].toInt(), 0);
    const QJsonObject settings = module["settings"].toObject();
    EXPECT_EQ(settings["serial-parity"].toString(), "odd");
    EXPECT_EQ(settings["can-baud"].toInt(), 43000);
    EXPECT_EQ(settings["frame-id"].toInt(), 65535);
    EXPECT_EQ(settings["serial-stop-bits"].toString(), "1.5");
    EXPECT_EQ(module["raw"].toObject()["can-baud"].toInt(), 8);
    // get with no names reports all ten settings.
    EXPECT_EQ(settings.size(), 10);

    // Applying the first dump puts back exactly the four settings that changed.
    const CliRun apply =
        runCli(kFast + std::vector<std::string>{"-p", "3", "--json", "apply", profile});
    ASSERT_EQ(apply.status, 0) << apply.err;
    const QJsonObject applied = jsonLines(apply.out).at(0);
    EXPECT_EQ(applied["changed"].toArray().size(), 4) << apply.out;
    // A second apply finds the module already matching the profile.
    const CliRun again = runCli(kFast + std::vector<std::string>{"-p", "3", "apply", profile});
    EXPECT_NE(again.out.find("nothing to change"), std::string::npos) << again.out;

    const CliRun restored = runCli(kFast + std::vector<std::string>{"-p", "3", "dump"});
    // A dump without a file prints its JSON on standard output; its settings must equal the first
    // dump's.
    EXPECT_EQ(
        jsonLines(restored.out).at(0)["settings"],
        QJsonDocument::fromJson(QByteArray::fromStdString(readFile(profile))).object()["settings"]);
}

TEST_F(CliEndToEnd, AValueOutsideTheListPrintsAsNullWithAWarningAndKeepsItsNumber) {
    // The simulator starts with register 0x23 at 7, which the test expects to read as
    // serial-parity with a value outside its list.
    ASSERT_NE(startModule(10, {"--baud", "115200", "--set", "0x23=7"}), "");
    const CliRun run = runCli(kFast + std::vector<std::string>{"-p", "10", "--json", "get",
                                                               "serial-parity", "work-mode"});
    EXPECT_EQ(run.status, 0) << run.err;
    const QJsonObject module = jsonLines(run.out).at(0);
    EXPECT_TRUE(module["settings"].toObject()["serial-parity"].isNull()) << run.out;
    EXPECT_EQ(module["raw"].toObject()["serial-parity"].toInt(), 7);
    EXPECT_EQ(module["settings"].toObject()["work-mode"].toString(), "modbus-rtu");
    EXPECT_NE(run.err.find("warning: COM10: serial-parity holds the register value 7"),
              std::string::npos)
        << run.err;
}

TEST_F(CliEndToEnd, AWriteThatDoesNotTakeFailsVerificationWithStatus6) {
    // --ignore-write 0x23 makes the simulator accept writes to that register without changing it,
    // so the read-back after the write disagrees.
    ASSERT_NE(startModule(4, {"--baud", "115200", "--ignore-write", "0x23"}), "");
    const std::string record = file("line.csv");
    const CliRun run =
        runCli(kFast + std::vector<std::string>{"-p", "4", "set", "frame-id=9",
                                                "serial-parity=even", "--record", record});
    EXPECT_EQ(run.status, 6);
    EXPECT_NE(run.err.find("serial-parity was written as even but reads back as none"),
              std::string::npos)
        << run.err;
    const std::string rows = readFile(record);
    // rfind from position 0 matches only at the start: the record file begins with its header row.
    EXPECT_EQ(rows.rfind("time,port,random-id,", 0), 0u) << rows;
    EXPECT_NE(rows.find(",COM4,14972,9,115200,9600,1,none,modbus-rtu,1,standard,data,error 6: "),
              std::string::npos)
        << rows;

    // The same write without verification is never read back, so nothing catches it and the status
    // is 0.
    EXPECT_EQ(runCli(kFast + std::vector<std::string>{"-p", "4", "set", "serial-parity=even",
                                                      "--no-verify"})
                  .status,
              0);
}

TEST_F(CliEndToEnd, AProfileOrRecordThatCannotBeWrittenEndsWithStatus1) {
    ASSERT_NE(startModule(16, {"--baud", "115200"}), "");
    // The folder does not exist, so the dump file cannot be created.
    const std::string nowhere = file("no-such-folder/profile.json");
    const CliRun dump = runCli(kFast + std::vector<std::string>{"-p", "16", "dump", nowhere});
    EXPECT_EQ(dump.status, 1);
    EXPECT_NE(dump.err.find("cannot write " + nowhere), std::string::npos) << dump.err;

    // Writes to /dev/full fail for lack of space, so the record file fails while the module itself
    // answers normally.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    // The write itself is done and verified; the trace of it is lost, and that must show.
    const CliRun set = runCli(
        kFast + std::vector<std::string>{"-p", "16", "set", "frame-id=7", "--record", "/dev/full"});
    EXPECT_EQ(set.status, 1);
    EXPECT_NE(set.out.find("written and verified"), std::string::npos) << set.out;
    EXPECT_NE(set.err.find("cannot write the record file /dev/full"), std::string::npos) << set.err;
}

TEST_F(CliEndToEnd, ExceptionReplyEndsWithStatus5AndAnErrorObject) {
    // The simulator replies with exception 2, which the CLI reports as error code 5, both in the
    // JSON error object and as its exit status.
    ASSERT_NE(startModule(5, {"--baud", "115200", "--exception", "2"}), "");
    const CliRun run =
        runCli(kFast + std::vector<std::string>{"-p", "5", "--json", "get", "frame-id"});
    EXPECT_EQ(run.status, 5);
    const QJsonObject error = jsonLines(run.out).at(0)["error"].toObject();
    EXPECT_EQ(error["code"].toInt(), 5);
    EXPECT_NE(error["message"].toString().indexOf("exception 02"), -1) << run.out;
}

TEST_F(CliEndToEnd, NoReplyAtTheWrongRateEndsWithStatus4AfterTheRetries) {
    // The module speaks 19200 and, with --strict, stays silent at 115200, so every try times out.
    ASSERT_NE(startModule(6, {"--baud", "19200", "--strict"}), "");
    const std::string log = file("traffic.log");
    const CliRun run = runCli({"-p", "6", "-b", "115200", "-t", "50", "--retries", "2", "--log",
                               log, "get", "serial-baud"});
    EXPECT_EQ(run.status, 4);
    EXPECT_NE(run.err.find("no reply within 50 ms (3 tries)"), std::string::npos) << run.err;
    // Three requests went out and are in the log, each with time, port and hex.
    const std::string traffic = readFile(log);
    std::size_t sent = 0;
    // After each match the search moves one byte on, so every sent line counts once; --retries 2
    // means the first try plus two more.
    for (std::size_t at = 0;
         (at = traffic.find(" COM6 sent 00 03 00 1F 00 01 B4 1D", at)) != std::string::npos; ++at)
        ++sent;
    EXPECT_EQ(sent, 3u) << traffic;
}

TEST_F(CliEndToEnd, PortThatCannotBeOpenedEndsWithStatus3) {
    const std::string device = startModule(7, {"--baud", "115200"});
    ASSERT_NE(device, "");
    TermiosSerialLibrary holder;
    // Holding the module's device open here keeps the port busy for the CLI.
    ASSERT_EQ(holder.openDevice(1, device), sio::kOk);
    const CliRun busy = runCli(kFast + std::vector<std::string>{"-p", "COM7", "get"});
    EXPECT_EQ(busy.status, 3);
    EXPECT_NE(busy.err.find("busy"), std::string::npos) << busy.err;
    const CliRun ports = runCli({"ports", "--json"});
    EXPECT_NE(ports.out.find(R"("kind":"pseudo-terminal","openable":false,"port":"COM7",)"
                             R"("reason":"busy","usb":null)"),
              std::string::npos)
        << ports.out;
    holder.sio_close(1);

    // No simulator stands behind COM99, so the port is reported absent, with the same status 3.
    const CliRun absent = runCli(kFast + std::vector<std::string>{"-p", "COM99", "get"});
    EXPECT_EQ(absent.status, 3);
    EXPECT_NE(absent.err.find("absent"), std::string::npos) << absent.err;
}

TEST_F(CliEndToEnd, BadProfileSendsNothing) {
    ASSERT_NE(startModule(8, {"--baud", "115200"}), "");
    const std::string profile = file("bad.json");
    // frame-id 70000 is out of range (65535 was accepted above), so the profile fails validation
    // before the port is used.
    std::ofstream(profile) << R"({"serial-parity": "odd", "frame-id": 70000})";
    const std::string log = file("traffic.log");
    const CliRun run =
        runCli(kFast + std::vector<std::string>{"-p", "8", "--log", log, "apply", profile});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("frame-id"), std::string::npos) << run.err;
    // An empty log shows that not a byte was sent.
    EXPECT_EQ(readFile(log), "");

    const CliRun get =
        runCli(kFast + std::vector<std::string>{"-p", "8", "--json", "get", "serial-parity"});
    // The module keeps its starting parity: even the valid serial-parity in the bad profile was
    // not applied.
    EXPECT_EQ(jsonLines(get.out).at(0)["settings"].toObject()["serial-parity"].toString(), "none");
}

TEST_F(CliEndToEnd, SeveralPortsAtOnceReportInTheOrderGivenWithTheFirstFailure) {
    // Register 0x21 carries the random-id seen in the record rows: 111 here and 222 on COM12.
    ASSERT_NE(startModule(11, {"--baud", "115200", "--set", "0x21=111"}), "");
    ASSERT_NE(startModule(12, {"--baud", "115200", "--set", "0x21=222"}), "");
    const std::string profile = file("profile.json");
    std::ofstream(profile) << R"({"work-mode": "transparent", "can-reply-timeout": 250})";
    const std::string record = file("line.csv");
    const CliRun run =
        runCli(kFast + std::vector<std::string>{"-p", "12", "-p", "98", "-p", "11", "--json",
                                                "apply", profile, "--record", record});
    // COM98 has no module, so the overall status is its error 3, yet COM11 after it is still
    // applied.
    EXPECT_EQ(run.status, 3) << run.err;
    const auto modules = jsonLines(run.out);
    ASSERT_EQ(modules.size(), 3u) << run.out;
    // Output lines follow the order of -p on the command line, not the port numbers.
    EXPECT_EQ(modules[0]["port"].toString(), "COM12");
    EXPECT_EQ(modules[1]["error"].toObject()["code"].toInt(), 3);
    EXPECT_EQ(modules[2]["port"].toString(), "COM11");
    EXPECT_EQ(modules[2]["settings"].toObject()["work-mode"].toString(), "transparent");
    const std::string rows = readFile(record);
    EXPECT_NE(rows.find(",COM12,222,"), std::string::npos) << rows;
    EXPECT_NE(rows.find(",COM11,111,"), std::string::npos) << rows;
    // The rows end with the profile's timeout of 250 and an ok result.
    EXPECT_NE(rows.find(",250,standard,data,ok"), std::string::npos) << rows;
}

TEST_F(CliEndToEnd, FindNamesTheRightPortRateAndFramingOfEachModule) {
    ASSERT_NE(startModule(21, {"--baud", "57600", "--strict", "--set", "0x21=4321"}), "");
    ASSERT_NE(startModule(22, {"--baud", "19200", "--stop", "2", "--strict"}), "");
    ASSERT_NE(startModule(23, {"--baud", "56000", "--strict"}), "");
    ASSERT_NE(startModule(24, {"--baud", "300", "--strict"}), "");  // at a rate not tried
    // Only the listed rates and framings are tried, so COM24 at 300 stays unfound and the other
    // three are reported with what they answered at.
    const CliRun run =
        runCli({"-p", "21", "-p", "22", "-p", "23", "-p", "24", "find", "--json", "--rates",
                "9600,19200,56000,57600", "--framings", "8N1,8N2", "--save"});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto found = jsonLines(run.out);
    ASSERT_EQ(found.size(), 3u) << run.out;
    // The first module's whole object; its device path is copied from the result itself because it
    // differs between runs.
    EXPECT_EQ(found[0], (QJsonObject{{"port", "COM21"},
                                     {"device", found[0]["device"]},
                                     {"baud", 57600},
                                     {"framing", "8N1"},
                                     {"random-id", 4321}}));
    EXPECT_EQ(found[1]["port"].toString(), "COM22");
    EXPECT_EQ(found[1]["baud"].toInt(), 19200);
    EXPECT_EQ(found[1]["framing"].toString(), "8N2");
    EXPECT_EQ(found[2]["baud"].toInt(), 56000);
    // --save stores one module only.
    EXPECT_NE(run.err.find("not saved: 3 modules answered"), std::string::npos) << run.err;
    // Because saving was refused, no settings file was created.
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));

    // COM24 alone, at a rate it does not speak, finds nothing and ends with status 4.
    EXPECT_EQ(runCli({"-p", "24", "find", "--rates", "9600"}).status, 4);
}

TEST_F(CliEndToEnd, FindSaveStoresPortAndRateForTheWindowOnlyFor8N1) {
    ASSERT_NE(startModule(2, {"--baud", "19200", "--strict"}), "");
    const CliRun run = runCli({"-p", "2", "find", "--rates", "9600,19200", "--save"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("saved"), std::string::npos) << run.err;
    const QSettings stored(QString::fromStdString(settingsFile().string()), QSettings::IniFormat);
    EXPECT_EQ(stored.value(kStoredRateIndexKey).toString(), "6");  // 19200 in the window's list
    // COM2's place in the window's list of openable ports: after COM1 when this machine has one.
    const int comPort = stored.value(kStoredPortIndexKey).toInt();
    EXPECT_TRUE(comPort == 0 || comPort == 1) << comPort;

    // A module that answers only at 8N2 can be found but not saved for the window.
    ASSERT_NE(startModule(9, {"--baud", "9600", "--stop", "2", "--strict"}), "");
    const CliRun twoStop =
        runCli({"-p", "9", "find", "--rates", "9600", "--framings", "8N2", "--save"});
    EXPECT_EQ(twoStop.status, 0);
    EXPECT_NE(twoStop.err.find("not saved: the window speaks 8N1 only"), std::string::npos)
        << twoStop.err;
    // The rate index stored by the first find stays unchanged.
    EXPECT_EQ(QSettings(QString::fromStdString(settingsFile().string()), QSettings::IniFormat)
                  .value(kStoredRateIndexKey)
                  .toString(),
              "6");
}

TEST_F(CliEndToEnd, ResetCommReturnsTheModuleTo9600_8N1AndRestartIsConfirmed) {
    ASSERT_NE(startModule(14, {"--baud", "19200", "--parity", "even", "--strict"}), "");
    const std::string record = file("line.csv");
    const CliRun reset =
        runCli({"-p", "14", "-b", "19200", "--parity", "even", "reset-comm", "--record", record});
    ASSERT_EQ(reset.status, 0) << reset.err;
    EXPECT_NE(reset.out.find("now 9600 8N1"), std::string::npos) << reset.out;
    // The record was read at 9600 8N1, after the reset.
    EXPECT_NE(readFile(record).find(",COM14,14972,1,9600,9600,1,none,"), std::string::npos)
        << readFile(record);
    // restart runs without -b or --parity, unlike the reset call, and must still reach the module.
    EXPECT_EQ(runCli({"-p", "14", "restart"}).status, 0);
}

TEST_F(CliEndToEnd, CtrlCStopsAWaitWithStatus130AndReleasesThePort) {
    ASSERT_NE(startModule(15, {"--baud", "19200", "--strict"}), "");
    const std::string log = file("traffic.log");
    // A 60-second timeout keeps the CLI waiting on a 19200 module it addresses at 9600, which
    // leaves time to interrupt it.
    CliProcess waiting({"-p", "15", "-b", "9600", "-t", "60000", "--log", log, "get"});
    // Interrupt once the request has gone out and the program waits for the reply.
    for (int i = 0; i < 200 && readFile(log).empty(); ++i) {
        // poll with no descriptors serves as a 10 ms sleep; up to 200 rounds, about 2 s, for the
        // request to appear in the log.
        pollfd none{-1, 0, 0};
        poll(&none, 0, 10);
    }
    ASSERT_NE(readFile(log), "");
    waiting.signal(SIGINT);
    // finish waits at most 5 s; 130 is the usual status of a program ended by SIGINT.
    const CliRun run = waiting.finish(std::chrono::seconds(5));
    EXPECT_EQ(run.status, 130) << run.err;
    // Released: the port opens again at once.
    EXPECT_EQ(runCli({"-p", "15", "-b", "19200", "get", "frame-id"}).status, 0);
}

TEST_F(CliEndToEnd, UsageErrorsSendNothingAndHelpStatesTheDefaults) {
    // 43000 is refused for serial-baud, although can-baud took it above; the usage error gives
    // status 2.
    EXPECT_EQ(runCli({"-p", "3", "set", "serial-baud=43000"}).status, 2);
    const CliRun help = runCli({"--help"});
    EXPECT_EQ(help.status, 0);
    // The help text must name the default timeout and line settings.
    EXPECT_NE(help.out.find("324 ms at 9600 8N1"), std::string::npos);
}

TEST_F(CliEndToEnd, AssignGivesADeviceAStableNumberAndUnassignTakesItBack) {
    const std::string device = startModule(8, {"--baud", "115200"});
    ASSERT_NE(device, "");
    // assign makes COM9 an entry in the ports folder that links to the simulator's device.
    const CliRun assigned = runCli({"assign", "COM9", device});
    EXPECT_EQ(assigned.status, 0) << assigned.err;
    EXPECT_NE(assigned.out.find("COM9: "), std::string::npos) << assigned.out;
    EXPECT_EQ(std::filesystem::read_symlink(home_.portEntry(9)), device);
    EXPECT_EQ(runCli(kFast + std::vector<std::string>{"-p", "COM9", "get", "frame-id"}).status, 0);

    // Assigning a number that is already taken is refused without --force.
    const CliRun again = runCli({"assign", "COM9", device});
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("--force"), std::string::npos) << again.err;
    std::ofstream(file("plain")) << "not a terminal";
    // A plain file is not a terminal, so it is refused and no COM10 entry is left behind.
    EXPECT_EQ(runCli({"assign", "COM10", file("plain")}).status, 2);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(home_.portEntry(10))));

    EXPECT_EQ(runCli({"unassign", "COM9"}).status, 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(home_.portEntry(9))));
    EXPECT_TRUE(std::filesystem::exists(home_.portEntry(8)));  // the simulator's own entry stays
    // Unassigning a number that has no entry ends with status 2.
    EXPECT_EQ(runCli({"unassign", "COM9"}).status, 2);
}

}  // namespace
}  // namespace zarvel::cli::testing
