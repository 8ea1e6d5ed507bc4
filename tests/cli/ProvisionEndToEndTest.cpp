// zarvel-cli provision and history as programs: real stations against zarvel-sim on
// pseudo-terminals, recording into an SQLite file and into a private PostgreSQL server.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "tests/cli/CliProcess.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/support/PostgresServer.h"
#include "tests/tools/SimProcess.h"
#include "tests/tools/SimTestSupport.h"

namespace zarvel::cli::testing {
namespace {

using sim::testing::SimProcess;
using Args = std::vector<std::string>;

std::vector<QJsonObject> events(const std::string& text, const QString& event) {
    std::vector<QJsonObject> found;
    for (const QJsonObject& o : jsonLines(text)) {
        if (o["event"].toString() == event) found.push_back(o);
    }
    return found;
}

// A lock on the attempts that another program holds, as a long transaction or a table locked by
// hand would: SQLite's write lock, or PostgreSQL's strongest lock on the table. Released when
// the object goes.
class HeldLock {
public:
    explicit HeldLock(const std::string& db) : postgresql_(db.rfind("sqlite:", 0) != 0) {
        QSqlDatabase c = QSqlDatabase::addDatabase(
            postgresql_ ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name_);
        if (postgresql_) {
            const QUrl url(QString::fromStdString(db));
            c.setHostName(url.host());
            c.setPort(url.port());
            c.setUserName(url.userName());
            c.setDatabaseName(url.path().mid(1));
        } else {
            c.setDatabaseName(QString::fromStdString(db.substr(7)));
        }
        held_ = c.open() &&
                (postgresql_ ? exec("BEGIN") && exec("LOCK TABLE attempts IN ACCESS EXCLUSIVE MODE")
                             : exec("BEGIN IMMEDIATE"));
    }
    ~HeldLock() {
        exec("ROLLBACK");
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool held() const { return held_; }

    // Waits until another session waits for the lock (PostgreSQL); whether one did in time.
    bool someoneWaits() const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            QSqlQuery query(QSqlDatabase::database(name_, false));
            if (query.exec(QStringLiteral("SELECT count(*) FROM pg_locks WHERE NOT granted")) &&
                query.next() && query.value(0).toInt() > 0) {
                return true;
            }
            poll(nullptr, 0, 20);
        }
        return false;
    }

private:
    bool exec(const char* statement) const {
        QSqlQuery query(QSqlDatabase::database(name_, false));
        return query.exec(QString::fromLatin1(statement));
    }

    bool postgresql_;
    QString name_ = QStringLiteral("held-lock");
    bool held_ = false;
};

// How soon a station that meets records it cannot write must have ended: well above the few
// seconds it takes, well below the waits of before (10 s on SQLite, for ever on PostgreSQL).
constexpr auto kEndsWithin = std::chrono::seconds(8);

std::chrono::steady_clock::duration since(std::chrono::steady_clock::time_point start) {
    return std::chrono::steady_clock::now() - start;
}

// The profile of the tests: the serial side changes (parity even), so every provisioning
// restarts the module and finds it again at 9600 8E1.
constexpr char kProfile[] = R"({"serial-parity": "even", "frame-id": 7, "can-baud": 115200})";

class ProvisionEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/dev/ptmx")) GTEST_SKIP() << "no pseudo-terminals here";
        std::ofstream(profile()) << kProfile;
    }

    // A simulated module on COM<com>, answering only at its own line as a real one does.
    SimProcess& startModule(int com, Args options = {}) {
        options = Args{"--com", std::to_string(com), "--strict"} + options;
        sims_.push_back(std::make_unique<SimProcess>(options));
        EXPECT_NE(sims_.back()->firstLine(), "");
        return *sims_.back();
    }
    std::string file(const std::string& name) const { return (home_.path() / name).string(); }
    std::string profile() const { return file("line.json"); }
    std::string sqlite() const { return "sqlite:" + file("records.sqlite"); }

    // provision on the ports, JSON events, the given database.
    Args station(const std::string& db, const Args& ports, const Args& more = {}) const {
        Args args;
        for (const std::string& p : ports) args = args + Args{"-p", p};
        return args + Args{"--json", "provision", profile(), "--db", db} + more;
    }
    std::vector<QJsonObject> history(const std::string& db, const Args& more = {}) const {
        const CliRun run = runCli(Args{"history", "--json", "--db", db} + more);
        EXPECT_EQ(run.status, 0) << run.err;
        return jsonLines(run.out);
    }

    sim::testing::PrivateConfigHome home_;
    std::vector<std::unique_ptr<SimProcess>> sims_;
};

// The PostgreSQL cases: a private server for each test that needs one.
class ProvisionWithPostgres : public ProvisionEndToEnd {
protected:
    void SetUp() override {
        ProvisionEndToEnd::SetUp();
        if (IsSkipped()) return;
        server_ = std::make_unique<zarvel::testing::PostgresServer>();
        if (server_->binariesMissing()) GTEST_SKIP() << server_->problem();
        ASSERT_EQ(server_->problem(), "");
        db_ = server_->createDatabase("line");
        ASSERT_NE(db_, "") << server_->problem();
    }
    std::unique_ptr<zarvel::testing::PostgresServer> server_;
    std::string db_;
};

TEST_F(ProvisionEndToEnd, OnceProvisionsRecordsAndLeavesADoneModuleAlone) {
    startModule(3);
    const CliRun first = runCli(station(sqlite(), {"COM3"}, {"--once", "--station-name", "s1"}));
    ASSERT_EQ(first.status, 0) << first.err << first.out;
    const auto done = events(first.out, "done");
    ASSERT_EQ(done.size(), 1u) << first.out;
    EXPECT_EQ(done[0]["port"].toString(), "COM3");
    EXPECT_EQ(done[0]["random-id"].toInt(), 0x3A7C);
    EXPECT_EQ(done[0]["result"].toString(), "ok");
    EXPECT_TRUE(done[0]["reason"].isNull());
    EXPECT_EQ(events(first.out, "summary").at(0)["ok"].toInt(), 1);

    // The restart proved the new serial side: the module now talks at 9600 8E1.
    const CliRun get =
        runCli({"-p", "COM3", "--parity", "even", "--json", "get", "frame-id", "can-baud"});
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(jsonLines(get.out).at(0)["settings"].toObject()["frame-id"].toInt(), 7);

    const CliRun again = runCli(station(sqlite(), {"COM3"}, {"--once", "--station-name", "s1"}));
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(events(again.out, "done").at(0)["result"].toString(), "already-done");
    const CliRun forced =
        runCli(station(sqlite(), {"COM3"}, {"--once", "--again", "--station-name", "s2"}));
    EXPECT_EQ(events(forced.out, "done").at(0)["result"].toString(), "ok") << forced.out;

    const auto attempts = history(sqlite());
    ASSERT_EQ(attempts.size(), 3u);
    EXPECT_EQ(attempts[0]["station"].toString(), "s2");  // newest first
    EXPECT_EQ(attempts[2]["result"].toString(), "ok");
    EXPECT_EQ(attempts[2]["profile"].toString(), "line.json");
    EXPECT_EQ(attempts[2]["profile-hash"].toString().size(), 64);
    EXPECT_EQ(attempts[2]["before"].toObject()["serial-parity"].toString(), "none");
    EXPECT_EQ(attempts[2]["after"].toObject()["serial-parity"].toString(), "even");
    EXPECT_EQ(attempts[2]["adapter"].toString().toStdString().rfind("/dev/pts/", 0), 0u);
    EXPECT_EQ(attempts[1]["result"].toString(), "already-done");
    EXPECT_EQ(history(sqlite(), {"--station-name", "s1"}).size(), 2u);
    EXPECT_EQ(history(sqlite(), {"--random-id", "0x3a7c"}).size(), 3u);
    EXPECT_EQ(history(sqlite(), {"--random-id", "1"}).size(), 0u);
    EXPECT_EQ(history(sqlite(), {"--since", "2999-01-01"}).size(), 0u);
    EXPECT_EQ(history(sqlite(), {"--failed"}).size(), 0u);

    const CliRun csv = runCli({"history", "--csv", "--db", sqlite()});
    EXPECT_EQ(csv.out.rfind("time,station,port,adapter,random-id,profile,profile-hash,result,", 0),
              0u)
        << csv.out;
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 4);
    const CliRun text = runCli({"history", "--random-id", "14972", "--db", sqlite()});
    EXPECT_NE(text.out.find("random ID 14972 holds line.json"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  s1  COM3  "), std::string::npos) << text.out;
}

TEST_F(ProvisionEndToEnd, TheLoopProvisionsEachSwappedModuleOnceAndCtrlCEndsWith130) {
    SimProcess& sim = startModule(5);
    CliProcess station(this->station(sqlite(), {"COM5"}));
    ASSERT_TRUE(station.waitForOut("\"event\":\"done\"")) << station.outSoFar();
    // Another module: the first falls silent (unplugged), another takes its place.
    sim.signal(SIGUSR2);
    ASSERT_TRUE(station.waitForOut("\"event\":\"disconnected\"")) << station.outSoFar();
    sim.signal(SIGUSR1);
    sim.signal(SIGUSR2);
    ASSERT_TRUE(station.waitForOut("\"event\":\"done\"", 2)) << station.outSoFar();
    // The same module unplugged and plugged in again: already done.
    sim.signal(SIGUSR2);
    ASSERT_TRUE(station.waitForOut("\"event\":\"disconnected\"", 2)) << station.outSoFar();
    sim.signal(SIGUSR2);
    ASSERT_TRUE(station.waitForOut("\"event\":\"done\"", 3)) << station.outSoFar();
    station.signal(SIGINT);
    const CliRun run = station.finish();
    EXPECT_EQ(run.status, 130) << run.err;

    const auto done = events(run.out, "done");
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[0]["result"].toString(), "ok");
    EXPECT_EQ(done[1]["result"].toString(), "ok");
    EXPECT_NE(done[1]["random-id"], done[0]["random-id"]);
    EXPECT_EQ(done[2]["result"].toString(), "already-done");
    EXPECT_EQ(done[2]["random-id"], done[1]["random-id"]);
    const QJsonObject summary = events(run.out, "summary").at(0);
    EXPECT_EQ(summary["ok"].toInt(), 2);
    EXPECT_EQ(summary["already-done"].toInt(), 1);
    EXPECT_EQ(history(sqlite()).size(), 3u);
}

// An adapter that goes away is waited for and the station carries on, whether the adapter is back
// only after the station began to wait for it, or already before (a quick replug: here the port's
// entry leads to the new device when the old one goes); the port never ends for the shift.
TEST_F(ProvisionEndToEnd, AnAdapterThatGoesAwayIsWaitedForAndTheStationCarriesOn) {
    for (const bool quick : {false, true}) {
        SCOPED_TRACE(quick ? "a quick replug" : "a slow replug");
        const int com = quick ? 25 : 6;
        auto first = std::make_unique<SimProcess>(Args{"--com", std::to_string(com), "--strict"});
        ASSERT_NE(first->firstLine(), "");
        CliProcess station(this->station(sqlite(), {"COM" + std::to_string(com)}));
        ASSERT_TRUE(station.waitForOut("\"event\":\"done\"")) << station.outSoFar();
        const Args another = {"--set", "0x21=4660"};  // another module behind it
        if (quick) {
            sims_.push_back(std::make_unique<SimProcess>(Args{"--strict"} + another));
            const std::filesystem::path entry = home_.portEntry(com);
            const std::filesystem::path replaced = entry.string() + ".new";
            std::filesystem::create_symlink(sims_.back()->firstLine(), replaced);
            std::filesystem::rename(replaced, entry);  // in one step, as udev replaces a link
            EXPECT_EQ(first->terminate(), 0);          // the old device goes
        } else {
            EXPECT_EQ(first->terminate(), 0);  // the adapter unplugged: its device is gone
            ASSERT_TRUE(station.waitForOut("\"event\":\"adapter-gone\"")) << station.outSoFar();
            startModule(com, another);  // back
        }
        ASSERT_TRUE(station.waitForOut("\"event\":\"done\"", 2)) << station.outSoFar();
        station.signal(SIGINT);
        const CliRun run = station.finish();
        EXPECT_EQ(run.status, 130) << run.err;
        const auto done = events(run.out, "done");
        ASSERT_EQ(done.size(), 2u);
        EXPECT_EQ(done[1]["random-id"].toInt(), 4660);
        EXPECT_EQ(done[1]["result"].toString(), "ok");
        EXPECT_EQ(events(run.out, "adapter-back").size(), 1u);
        EXPECT_TRUE(events(run.out, "port-failed").empty()) << run.out;
    }
}

// Another module in the first one's place with no gap between: the watch reads the random ID,
// sees another, reports the first disconnected and provisions the second. Each is done and
// recorded once.
TEST_F(ProvisionEndToEnd, AModuleSwappedWithNoGapIsProvisionedAndRecordedOnce) {
    SimProcess& sim = startModule(23);
    CliProcess station(this->station(sqlite(), {"COM23"}));
    ASSERT_TRUE(station.waitForOut("\"event\":\"done\"")) << station.outSoFar();
    sim.signal(SIGUSR1);
    ASSERT_TRUE(station.waitForOut("\"event\":\"done\"", 2)) << station.outSoFar();
    station.signal(SIGINT);
    const CliRun run = station.finish();
    EXPECT_EQ(run.status, 130) << run.err;
    const auto done = events(run.out, "done");
    ASSERT_EQ(done.size(), 2u) << run.out;
    EXPECT_NE(done[1]["random-id"], done[0]["random-id"]);
    for (const QJsonObject& attempt : done) EXPECT_EQ(attempt["result"].toString(), "ok");
    EXPECT_EQ(events(run.out, "disconnected").size(), 1u) << run.out;
    const auto attempts = history(sqlite());
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_NE(attempts[0]["random-id"], attempts[1]["random-id"]);
}

// A restart that did not take: the module kept its old line while its register holds the new
// rate. The watch looks for it at both lines, so it is neither reported gone nor done again.
TEST_F(ProvisionEndToEnd, AModuleThatKeptItsLineAfterAFailedRestartIsWatchedNotDoneAgain) {
    std::ofstream(profile()) << R"({"serial-baud": 19200, "frame-id": 7})";
    SimProcess& sim = startModule(24, {"--restart-keeps-line"});
    CliProcess station(this->station(sqlite(), {"COM24"}));
    ASSERT_TRUE(station.waitForOut("\"event\":\"done\"")) << station.outSoFar();
    // Its random ID read at the old line for well over the second that ends a watch: the probe
    // that found it, the settings read, and ten rounds of the watch.
    EXPECT_TRUE(sim.waitForLog("TX 00 03 02 3A 7C", 12));
    sim.signal(SIGUSR2);
    ASSERT_TRUE(station.waitForOut("\"event\":\"disconnected\"")) << station.outSoFar();
    station.signal(SIGINT);
    const CliRun run = station.finish();
    EXPECT_EQ(run.status, 130) << run.err;
    const auto done = events(run.out, "done");
    ASSERT_EQ(done.size(), 1u) << run.out;
    EXPECT_EQ(done[0]["result"].toString(), "failed");
    EXPECT_TRUE(
        done[0]["reason"].toString().contains("did not answer at its new serial settings "
                                              "19200 8N1 after the restart"))
        << run.out;
    EXPECT_EQ(events(run.out, "disconnected").size(), 1u) << run.out;
    EXPECT_EQ(history(sqlite()).size(), 1u);
}

// Each fault is recorded as failed with its reason, and ends --once with its status.
TEST_F(ProvisionEndToEnd, FailuresAreRecordedWithTheirReason) {
    struct Case {
        const char* name;
        Args sim;
        int status;
        const char* reason;
    };
    const Case cases[] = {
        {"refused", {"--exception", "3"}, 5, "exception 03 (illegal data value)"},
        {"verify mismatch",
         {"--ignore-write", "0x23"},
         6,
         "serial-parity was written as even but reads back as none"},
    };
    int com = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startModule(com, c.sim);
        const CliRun run = runCli(station(sqlite(), {"COM" + std::to_string(com)}, {"--once"}));
        EXPECT_EQ(run.status, c.status) << run.err << run.out;
        const auto done = events(run.out, "done");
        ASSERT_EQ(done.size(), 1u) << run.out;
        EXPECT_EQ(done[0]["result"].toString(), "failed");
        EXPECT_NE(done[0]["reason"].toString().toStdString().find(c.reason), std::string::npos)
            << run.out;
        ++com;
    }
    const auto failed = history(sqlite(), {"--failed"});
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_NE(failed[0]["reason"].toString().toStdString().find("reads back"), std::string::npos);
}

TEST_F(ProvisionEndToEnd, AModuleThatVanishesMidWriteOrCtrlCMidWriteIsRecorded) {
    // Every reply a fifth of a second late: the station is still writing when the test acts.
    SimProcess& vanishing = startModule(9, {"--reply-delay", "200"});
    CliProcess station(this->station(sqlite(), {"COM9"}, {"--once", "-t", "600"}));
    ASSERT_TRUE(station.waitForOut("\"event\":\"writing\"")) << station.outSoFar();
    vanishing.signal(SIGUSR2);
    const CliRun run = station.finish();
    EXPECT_EQ(run.status, 4) << run.err << run.out;
    const QJsonObject done = events(run.out, "done").at(0);
    EXPECT_EQ(done["result"].toString(), "failed");
    EXPECT_NE(done["reason"].toString().toStdString().find("no reply"), std::string::npos);

    startModule(10, {"--reply-delay", "200"});
    CliProcess cut(this->station(sqlite(), {"COM10"}, {"-t", "600"}));
    ASSERT_TRUE(cut.waitForOut("\"event\":\"writing\"")) << cut.outSoFar();
    cut.signal(SIGINT);
    const CliRun interrupted = cut.finish();
    EXPECT_EQ(interrupted.status, 130) << interrupted.err;
    EXPECT_EQ(events(interrupted.out, "summary").at(0)["interrupted"].toInt(), 1);

    const auto failed = history(sqlite(), {"--failed"});
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0]["result"].toString(), "interrupted");
    EXPECT_EQ(failed[1]["result"].toString(), "failed");
}

// A line that sends back every byte sent (a half-duplex RS-485 adapter): with --local-echo the
// station takes each request's echo off what comes back. Without it a write's echo passes for the
// module's confirmation and the next write leaves at once, on top of the module's reply.
TEST_F(ProvisionEndToEnd, LocalEchoIsHonouredOnAnEchoingLine) {
    startModule(21, {"--echo"});
    const CliRun run = runCli(station(sqlite(), {"COM21"}, {"--once", "--local-echo"}));
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(events(run.out, "done").at(0)["result"].toString(), "ok");
    EXPECT_EQ(history(sqlite()).at(0)["after"].toObject()["frame-id"].toInt(), 7);
}

TEST_F(ProvisionEndToEnd, AProfileWithAFaultEndsWithStatus2AndTouchesNothing) {
    startModule(11);
    const struct {
        const char* name;
        const char* content;  // nullptr: no such file
        const char* says;
    } cases[] = {
        {"malformed", "{\"frame-id\": ", "line.json"},
        {"unknown setting", R"({"colour": "red"})", "unknown setting"},
        {"bad value", R"({"serial-parity": "purple"})", "serial-parity"},
        {"missing file", nullptr, "cannot read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(profile());
        if (c.content) std::ofstream(profile()) << c.content;
        const CliRun run = runCli(station(sqlite(), {"COM11"}, {"--once"}));
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(file("records.sqlite")));
}

TEST_F(ProvisionEndToEnd, NoModuleWithinTheWaitEndsThePortWithStatus4) {
    startModule(18).signal(SIGUSR2);  // the module off the line: nothing answers
    const CliRun run = runCli(station(sqlite(), {"COM18"}, {"--once", "--wait", "1"}));
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_EQ(events(run.out, "no-module").size(), 1u) << run.out;
    EXPECT_TRUE(events(run.out, "done").empty());
    EXPECT_NE(run.err.find("COM18: no module answered within 1 s"), std::string::npos) << run.err;
    EXPECT_TRUE(history(sqlite()).empty());
}

TEST_F(ProvisionEndToEnd, SetApplyAndResetCommRecordWithDbAndSendNothingWithoutIt) {
    startModule(19, {"--ignore-write", "0x23"});
    EXPECT_EQ(runCli({"-p", "COM19", "set", "frame-id=9", "--db", sqlite()}).status, 0);
    EXPECT_EQ(runCli({"-p", "COM19", "apply", profile(), "--db", sqlite()}).status, 6);
    EXPECT_EQ(runCli({"-p", "COM19", "reset-comm", "--db", sqlite()}).status, 0);
    // A database that cannot be reached: status 7 before anything is sent.
    const std::string nowhere = "sqlite:" + file("no/such/records.sqlite");
    const CliRun unreachable = runCli({"-p", "COM19", "set", "frame-id=11", "--db", nowhere});
    EXPECT_EQ(unreachable.status, 7) << unreachable.err;
    // The database named once.
    EXPECT_NE(unreachable.err.find("the records database: " + nowhere + ": "), std::string::npos)
        << unreachable.err;
    EXPECT_EQ(unreachable.err.find(nowhere), unreachable.err.rfind(nowhere)) << unreachable.err;

    const auto attempts = history(sqlite());
    ASSERT_EQ(attempts.size(), 3u);
    EXPECT_EQ(attempts[2]["profile"].toString(), "set frame-id=9");
    EXPECT_EQ(attempts[2]["result"].toString(), "ok");
    EXPECT_EQ(attempts[2]["after"].toObject()["frame-id"].toInt(), 9);
    EXPECT_EQ(attempts[1]["profile"].toString(), "line.json");
    EXPECT_EQ(attempts[1]["result"].toString(), "failed");
    EXPECT_NE(attempts[1]["reason"].toString().toStdString().find("reads back"), std::string::npos);
    EXPECT_EQ(attempts[0]["profile"].toString(), "reset-comm");
    EXPECT_EQ(attempts[0]["random-id"].toInt(), 14972);
    const CliRun get = runCli({"-p", "COM19", "--json", "get", "frame-id"});
    EXPECT_EQ(jsonLines(get.out).at(0)["settings"].toObject()["frame-id"].toInt(), 7);
}

TEST_F(ProvisionEndToEnd, RecordsOfANewerProgramAreRefusedWith7NamingBothVersions) {
    ASSERT_EQ(runCli({"history", "--db", sqlite()}).status, 0);  // makes the file
    {
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
        db.setDatabaseName(QString::fromStdString(file("records.sqlite")));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("UPDATE schema_version SET version = 99")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("newer"));
    startModule(20);
    for (const Args& args :
         {Args{"history", "--db", sqlite()}, station(sqlite(), {"COM20"}, {"--once"})}) {
        const CliRun run = runCli(args);
        EXPECT_EQ(run.status, 7);
        EXPECT_NE(run.err.find("schema version 99, newer than version"), std::string::npos)
            << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(ProvisionEndToEnd, TwoStationsIntoOneSqliteFileRecordEveryAttemptOnce) {
    startModule(12, {"--set", "0x21=1"});
    startModule(13, {"--set", "0x21=2"});
    startModule(14, {"--set", "0x21=3"});
    startModule(15, {"--set", "0x21=4"});
    CliProcess a(station(sqlite(), {"COM12", "COM13"}, {"--once", "--station-name", "a"}));
    CliProcess b(station(sqlite(), {"COM14", "COM15"}, {"--once", "--station-name", "b"}));
    const CliRun ranA = a.finish();
    const CliRun ranB = b.finish();
    EXPECT_EQ(ranA.status, 0) << ranA.err;
    EXPECT_EQ(ranB.status, 0) << ranB.err;
    std::multiset<int> ids;
    for (const QJsonObject& attempt : history(sqlite())) ids.insert(attempt["random-id"].toInt());
    EXPECT_EQ(ids, (std::multiset<int>{1, 2, 3, 4}));
}

TEST_F(ProvisionWithPostgres, TwoStationsShareTheServerAndStopWith7WhenItGoesAway) {
    SimProcess& sim = startModule(16, {"--set", "0x21=16"});
    startModule(17, {"--set", "0x21=17"});
    CliProcess a(station(db_, {"COM16"}, {"--station-name", "a"}));
    CliProcess b(station(db_, {"COM17"}, {"--station-name", "b", "--once"}));
    EXPECT_EQ(b.finish().status, 0);
    ASSERT_TRUE(a.waitForOut("\"event\":\"done\"")) << a.outSoFar();
    EXPECT_EQ(history(db_).size(), 2u);

    // The database goes away mid-shift; the next module is found but not touched.
    ASSERT_TRUE(server_->stop()) << server_->problem();
    sim.signal(SIGUSR2);
    ASSERT_TRUE(a.waitForOut("\"event\":\"disconnected\"")) << a.outSoFar();
    sim.signal(SIGUSR1);
    sim.signal(SIGUSR2);
    const CliRun stopped = a.finish();
    EXPECT_EQ(stopped.status, 7) << stopped.err;
    EXPECT_NE(stopped.err.find("the station stops"), std::string::npos) << stopped.err;
    const CliRun untouched = runCli({"-p", "COM16", "--json", "get", "frame-id"});
    ASSERT_EQ(untouched.status, 0) << untouched.err;  // still 9600 8N1: nothing was written
    EXPECT_EQ(jsonLines(untouched.out).at(0)["settings"].toObject()["frame-id"].toInt(), 1);

    // A station that cannot reach the records at the start does not begin.
    EXPECT_EQ(runCli(station(db_, {"COM16"}, {"--once"})).status, 7);
    ASSERT_TRUE(server_->start()) << server_->problem();
    const CliRun resumed = runCli(station(db_, {"COM16"}, {"--once", "--station-name", "a"}));
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    const auto attempts = history(db_);
    ASSERT_EQ(attempts.size(), 3u);
    std::multiset<QString> stations;
    for (const QJsonObject& attempt : attempts) stations.insert(attempt["station"].toString());
    EXPECT_EQ(stations, (std::multiset<QString>{"a", "a", "b"}));
}

// A lock held on the records before the station starts: it ends with 7 and the database's
// reason within seconds, before any port is opened.
TEST_F(ProvisionWithPostgres, ALockHeldAtTheStartEndsTheStationWith7WithinSeconds) {
    startModule(21);
    const struct {
        const char* name;
        std::string db;
        const char* says;
    } cases[] = {
        {"SQLite", sqlite(), "database is locked"},
        {"PostgreSQL", db_, "lock timeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(runCli({"history", "--db", c.db}).status, 0);  // the tables in place
        HeldLock lock(c.db);
        ASSERT_TRUE(lock.held());
        const auto start = std::chrono::steady_clock::now();
        const CliRun run = runCli(station(c.db, {"COM21"}, {"--once"}));
        EXPECT_LT(since(start), kEndsWithin);
        EXPECT_EQ(run.status, 7) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    const CliRun get = runCli({"-p", "COM21", "--json", "get", "frame-id"});
    EXPECT_EQ(jsonLines(get.out).at(0)["settings"].toObject()["frame-id"].toInt(), 1);
}

// A lock taken mid-shift is met by the check before the next module: the station ends within
// seconds, with 7, or with 130 when Ctrl+C comes while it waits on the lock; the module stays
// untouched either way.
TEST_F(ProvisionWithPostgres, ALockMetMidShiftEndsTheStationBeforeTheNextModuleIsWritten) {
    const struct {
        const char* name;
        int com;
        bool ctrlC;
        int status;
    } cases[] = {
        {"left to the bound", 22, false, 7},
        {"Ctrl+C while it waits", 23, true, 130},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimProcess& sim = startModule(c.com);
        const std::string port = "COM" + std::to_string(c.com);
        CliProcess station(this->station(db_, {port}));
        ASSERT_TRUE(station.waitForOut("\"event\":\"done\"")) << station.outSoFar();
        {
            HeldLock lock(db_);
            ASSERT_TRUE(lock.held());
            sim.signal(SIGUSR2);  // another module takes this one's place
            ASSERT_TRUE(station.waitForOut("\"event\":\"disconnected\"")) << station.outSoFar();
            sim.signal(SIGUSR1);
            sim.signal(SIGUSR2);
            ASSERT_TRUE(station.waitForOut("\"event\":\"found\"", 2)) << station.outSoFar();
            if (c.ctrlC) {
                ASSERT_TRUE(lock.someoneWaits());
                station.signal(SIGINT);
            }
            const auto start = std::chrono::steady_clock::now();
            const CliRun run = station.finish();
            EXPECT_LT(since(start), kEndsWithin);
            EXPECT_EQ(run.status, c.status) << run.err;
            EXPECT_NE(run.err.find("lock timeout"), std::string::npos) << run.err;
            EXPECT_EQ(events(run.out, "done").size(), 1u) << run.out;
        }
        const CliRun get = runCli({"-p", port, "--json", "get", "frame-id"});
        EXPECT_EQ(jsonLines(get.out).at(0)["settings"].toObject()["frame-id"].toInt(), 1);
    }
    EXPECT_EQ(history(db_).size(), 2u);  // the first module of each case
}

// Port A's record fails while port B is held mid-write (its simulator stopped): B ends before its
// next write, and neither attempt is recorded, which both done events say.
TEST_F(ProvisionEndToEnd, WhenARecordFailsTheOtherPortStopsBeforeItsNextWrite) {
    // A fifth of a second a reply: the test acts between two replies.
    startModule(24, {"--reply-delay", "200"});
    SimProcess& held = startModule(25, {"--reply-delay", "200"});
    ASSERT_EQ(runCli({"history", "--db", sqlite()}).status, 0);
    // Without a restart and with a long timeout, B waits for its held reply as long as it takes.
    CliProcess station(this->station(sqlite(), {"COM24", "COM25"},
                                     {"--no-restart", "-t", "30000", "--rates", "9600"}));
    ASSERT_TRUE(station.waitForOut("\"event\":\"writing\",\"port\":\"COM25\""))
        << station.outSoFar();
    held.signal(SIGSTOP);
    ASSERT_TRUE(station.waitForOut("\"event\":\"writing\",\"port\":\"COM24\""))
        << station.outSoFar();
    CliRun run;
    {
        HeldLock lock(sqlite());
        ASSERT_TRUE(lock.held());
        const bool aDone = station.waitForOut("\"event\":\"done\",\"port\":\"COM24\"");
        held.signal(SIGCONT);
        ASSERT_TRUE(aDone) << station.outSoFar();
        run = station.finish();
    }
    EXPECT_EQ(run.status, 7) << run.err;
    const auto done = events(run.out, "done");
    ASSERT_EQ(done.size(), 2u) << run.out;
    EXPECT_EQ(done[0]["result"].toString(), "ok");
    EXPECT_EQ(done[1]["port"].toString(), "COM25");
    EXPECT_EQ(done[1]["result"].toString(), "interrupted");
    EXPECT_NE(done[1]["reason"].toString().toStdString().find("stopped before the next write"),
              std::string::npos);
    for (const QJsonObject& d : done) EXPECT_FALSE(d["recorded"].toBool(true)) << run.out;
    EXPECT_TRUE(history(sqlite()).empty());

    // B's module holds exactly the writes that went out before the stop, none after.
    int writes = 0;
    for (const QJsonObject& w : events(run.out, "writing")) writes += w["port"] == "COM25";
    const CliRun get = runCli(
        {"-p", "COM25", "-t", "1000", "--json", "get", "serial-parity", "frame-id", "can-baud"});
    ASSERT_EQ(get.status, 0) << get.err;
    const QJsonObject b = jsonLines(get.out).at(0)["settings"].toObject();
    const int changed =
        (b["serial-parity"] == "even") + (b["frame-id"] == 7) + (b["can-baud"] == 115200);
    EXPECT_EQ(changed, writes) << get.out;
    EXPECT_LT(writes, 3);
}

}  // namespace
}  // namespace zarvel::cli::testing
