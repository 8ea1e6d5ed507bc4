// The attempts database on both engines: a private PostgreSQL server started for these tests,
// and SQLite files in temporary folders.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimeZone>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "records/HistoryFormat.h"
#include "records/RecordsDatabase.h"
#include "records/Schema.h"
#include "tests/records/RawConnection.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/RecordsFailureText.h"

namespace zarvel::records {

// Gives gtest a readable name for the Engine parameter in failure output. gtest finds PrintTo
// through argument-dependent lookup, so it must sit in the enum's own namespace.
void PrintTo(Engine engine, std::ostream* out) {
    *out << (engine == Engine::Sqlite ? "SQLite" : "PostgreSQL");
}

namespace {

using testing::PostgresServer;

// Every test time is on one fixed day and in UTC, so stored and read-back times compare equal
// whatever the machine's zone. Milliseconds matter because the ordering tests separate attempts by
// one millisecond.
QDateTime at(int hour, int minute, int second = 0, int ms = 0) {
    return QDateTime(QDate(2026, 12, 14), QTime(hour, minute, second, ms), QTimeZone::utc());
}

// The reason doubles as the attempt's name, so expectations can list attempts by reason.
Attempt attemptAt(const QDateTime& time, const QString& reason) {
    Attempt attempt;
    attempt.time = time;
    attempt.station = QStringLiteral("line-1");
    attempt.port = QStringLiteral("COM3");
    attempt.adapter = QStringLiteral("A10K1234");
    attempt.randomId = 14972;
    attempt.profile = QStringLiteral("line.profile");
    attempt.profileHash = profileHash("serial-baud=115200\n");
    attempt.result = AttemptResult::Ok;
    attempt.reason = reason;
    attempt.durationMs = 1200;
    return attempt;
}

// A missing reason shows as "-", so an attempt without one still takes a place in the joined list.
QStringList reasonsOf(const std::vector<Attempt>& attempts) {
    QStringList reasons;
    for (const Attempt& a : attempts) reasons << a.reason.value_or(QStringLiteral("-"));
    return reasons;
}

// Runs every test on both engines. SQLite gets a file in a temporary folder of its own. PostgreSQL
// uses one server shared by the whole suite, which is started at the first PostgreSQL test and
// dropped in TearDownTestSuite. Each test still gets a fresh database on that server.
class RecordsDatabaseTest : public ::testing::TestWithParam<Engine> {
protected:
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        if (GetParam() == Engine::Sqlite) {
            address_ = "sqlite:" + dir_.filePath(QStringLiteral("records.sqlite")).toStdString();
        } else {
            if (!server_) server_ = std::make_unique<PostgresServer>();
            // A machine without the server's binaries skips the PostgreSQL runs instead of failing
            // them. Any other problem with the server fails the run.
            if (server_->binariesMissing()) GTEST_SKIP() << server_->problem();
            ASSERT_EQ(server_->problem(), "");
            // The counter gives each test its own database name on the shared server, records_1,
            // records_2 and so on, so no test sees another's rows.
            static int databases = 0;
            address_ = server_->createDatabase("records_" + std::to_string(++databases));
            ASSERT_NE(address_, "") << server_->problem();
        }
        // std::get throws std::bad_variant_access if the address does not parse into a
        // DatabaseLocation.
        location_ =
            std::get<DatabaseLocation>(parseDatabaseLocation(QString::fromStdString(address_)));
    }

    // A failure to open is reported as a non-fatal test failure and gives null. Callers therefore
    // ASSERT_TRUE the result before using it.
    std::unique_ptr<RecordsDatabase> open() {
        auto opened = RecordsDatabase::open(location_);
        if (const Failure* error = failureIn(opened)) {
            ADD_FAILURE() << error->reason.toStdString();
            return nullptr;
        }
        return std::move(std::get<std::unique_ptr<RecordsDatabase>>(opened));
    }

    // Same pattern as open: a read failure is reported and an empty list returned, so the test's
    // later expectations fail visibly.
    std::vector<Attempt> history(RecordsDatabase& records, const HistoryFilter& filter = {}) {
        auto rows = records.history(filter);
        if (const Failure* error = failureIn(rows)) {
            ADD_FAILURE() << error->reason.toStdString();
            return {};
        }
        return std::get<std::vector<Attempt>>(rows);
    }

    static inline std::unique_ptr<PostgresServer> server_;
    QTemporaryDir dir_;
    std::string address_;
    DatabaseLocation location_;
};

// One attempt with every field set and one with reason and random id unset, no adapter and a
// non-Latin station. Comparing attemptJson forms compares every column, nulls included.
TEST_P(RecordsDatabaseTest, AnAttemptReadsBackAsItWasWritten) {
    auto records = open();
    ASSERT_TRUE(records);
    Attempt full = attemptAt(at(8, 5, 9, 120), QStringLiteral("restart skipped"));
    full.before = QJsonObject{{"serial-baud", 9600}, {"serial-parity", "none"}};
    full.after = QJsonObject{{"serial-baud", 115200}, {"serial-parity", "even"}};
    Attempt sparse = attemptAt(at(8, 6), QString());
    sparse.reason.reset();
    sparse.randomId.reset();
    sparse.adapter.clear();
    sparse.result = AttemptResult::Interrupted;
    sparse.station = QStringLiteral("线 2");  // names are kept as Unicode
    ASSERT_EQ(failureText(records->record(full)), "");
    ASSERT_EQ(failureText(records->record(sparse)), "");

    const std::vector<Attempt> rows = history(*records);
    ASSERT_EQ(rows.size(), 2u);
    // The sparse attempt, at 08:06, is one minute after the full one, so newest-first order puts
    // it first.
    EXPECT_EQ(attemptJson(rows[0]), attemptJson(sparse));  // newest first
    EXPECT_EQ(attemptJson(rows[1]), attemptJson(full));
}

// c and d are one millisecond apart, so their order relies on the stored milliseconds. failedOnly
// keeps Failed and Interrupted but not AlreadyDone. Tracing "all at once": random id 1 leaves a, c
// and d. Station line-1 leaves a and c. Since 08:00 leaves c, and c is Interrupted, so it stays.
TEST_P(RecordsDatabaseTest, HistoryFiltersCombineNewestFirst) {
    auto records = open();
    ASSERT_TRUE(records);
    const struct {
        QDateTime time;
        const char* station;
        int randomId;
        AttemptResult result;
        const char* name;
    } rows[] = {
        {at(7, 0), "line-1", 1, AttemptResult::Ok, "a"},
        {at(8, 0), "line-2", 2, AttemptResult::Failed, "b"},
        {at(9, 0), "line-1", 1, AttemptResult::Interrupted, "c"},
        {at(9, 0, 0, 1), "line-2", 1, AttemptResult::AlreadyDone, "d"},
        {at(10, 0), "line-1", 2, AttemptResult::Failed, "e"},
    };
    for (const auto& r : rows) {
        Attempt attempt = attemptAt(r.time, QString::fromLatin1(r.name));
        attempt.station = QString::fromLatin1(r.station);
        attempt.randomId = std::uint16_t(r.randomId);
        attempt.result = r.result;
        ASSERT_EQ(failureText(records->record(attempt)), "");
    }
    const struct {
        const char* name;
        HistoryFilter filter;
        const char* expected;
    } cases[] = {
        {"everything", {}, "e d c b a"},
        {"one module", {.randomId = 1}, "d c a"},
        {"one station", {.station = QStringLiteral("line-2")}, "d b"},
        {"since is inclusive", {.since = at(9, 0)}, "e d c"},
        {"failed and interrupted", {.failedOnly = true}, "e c b"},
        {"all at once",
         {.randomId = 1,
          .station = QStringLiteral("line-1"),
          .since = at(8, 0),
          .failedOnly = true},
         "c"},
        {"nothing matches", {.randomId = 3}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reasonsOf(history(*records, c.filter)).join(' ').toStdString(), c.expected)
            << c.name;
    }
}

// With a profile hash, the newest Ok attempt with that hash is returned: "second ok", despite the
// later Failed and AlreadyDone attempts. Without a hash, the newest Ok of any profile is returned.
// The after column is read back too.
TEST_P(RecordsDatabaseTest, LatestPassingIsTheNewestOkOfTheModule) {
    auto records = open();
    ASSERT_TRUE(records);
    const QString lineProfile = profileHash("serial-baud=115200\n");
    const QString otherProfile = profileHash("serial-baud=19200\n");
    const struct {
        QDateTime time;
        QString hash;
        AttemptResult result;
        const char* name;
    } rows[] = {
        {at(7, 0), lineProfile, AttemptResult::Ok, "first ok"},
        {at(8, 0), lineProfile, AttemptResult::Ok, "second ok"},
        {at(9, 0), lineProfile, AttemptResult::Failed, "failed later"},
        {at(9, 30), lineProfile, AttemptResult::AlreadyDone, "already done"},
        {at(10, 0), otherProfile, AttemptResult::Ok, "other profile"},
    };
    for (const auto& r : rows) {
        Attempt attempt = attemptAt(r.time, QString::fromLatin1(r.name));
        attempt.profileHash = r.hash;
        attempt.result = r.result;
        attempt.after = QJsonObject{{"step", r.name}};
        ASSERT_EQ(failureText(records->record(attempt)), "");
    }
    auto forProfile = records->latestPassing(14972, lineProfile);
    ASSERT_TRUE(std::holds_alternative<std::optional<Attempt>>(forProfile));
    const std::optional<Attempt>& done = std::get<std::optional<Attempt>>(forProfile);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->reason, QStringLiteral("second ok"));
    EXPECT_EQ(done->after, (QJsonObject{{"step", "second ok"}}));

    auto holds = records->latestPassing(14972);
    ASSERT_TRUE(std::get<std::optional<Attempt>>(holds));
    EXPECT_EQ(std::get<std::optional<Attempt>>(holds)->reason, QStringLiteral("other profile"));

    // An unknown module or profile hash gives an empty optional, not a Failure.
    EXPECT_FALSE(std::get<std::optional<Attempt>>(records->latestPassing(14973)));
    EXPECT_FALSE(std::get<std::optional<Attempt>>(records->latestPassing(14972, profileHash("x"))));
}

// The raw connection builds the schema at version 1 and inserts a row with only that version's
// columns. Opening through RecordsDatabase must then raise the stored version to the current one
// and keep the row and its time unchanged.
TEST_P(RecordsDatabaseTest, AnOlderSchemaIsUpgradedKeepingItsAttempts) {
    {
        // The inner scope closes and removes this raw connection before the program opens the
        // database.
        RawConnection raw(location_);
        ASSERT_EQ(failureText(upgradeSchema(raw.db(), GetParam(), 1)), "");
        ASSERT_EQ(storedSchemaVersion(raw.db()), 1);
        ASSERT_TRUE(raw.exec(QStringLiteral(
            "INSERT INTO attempts (time_utc, station, port, adapter, random_id, profile, "
            "profile_hash, result, duration_ms) VALUES ('2026-12-01T10:00:00.000Z', 'line-1', "
            "'COM1', '', 77, 'old.profile', 'abc', 'ok', 900)")));
    }
    auto records = open();
    ASSERT_TRUE(records);
    RawConnection raw(location_);
    EXPECT_EQ(storedSchemaVersion(raw.db()), currentSchemaVersion());
    const std::vector<Attempt> rows = history(*records, {.randomId = 77});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].profile, QStringLiteral("old.profile"));
    EXPECT_EQ(timeText(rows[0].time), QStringLiteral("2026-12-01T10:00:00.000Z"));
}

// The stored version is set three above the program's own. Opening must fail, and the message must
// carry both numbers.
TEST_P(RecordsDatabaseTest, ASchemaNewerThanTheProgramIsRefusedNamingBothVersions) {
    ASSERT_TRUE(open());
    const int newer = currentSchemaVersion() + 3;
    ASSERT_TRUE(RawConnection(location_).exec(
        QStringLiteral("UPDATE schema_version SET version = %1").arg(newer)));
    auto opened = RecordsDatabase::open(location_);
    ASSERT_TRUE(std::holds_alternative<Failure>(opened));
    const std::string message = std::get<Failure>(opened).reason.toStdString();
    EXPECT_NE(message.find("schema version " + std::to_string(newer)), std::string::npos)
        << message;
    EXPECT_NE(message.find("version " + std::to_string(currentSchemaVersion())), std::string::npos)
        << message;
}

// A lock that someone else holds on the attempts, as a long transaction or a table locked by
// hand would: each call fails within seconds saying so, and the same connection writes again
// once the lock is gone. SQLite's readers are not held up by a writer; PostgreSQL's table lock
// holds them up too, and a read, whose bound on statements is lifted, still waits no longer.
TEST_P(RecordsDatabaseTest, ALockHeldElsewhereFailsEachCallWithinSecondsUntilItIsGone) {
    // Far above the bound on any wait, and far below the old waits (10 s, or for ever).
    constexpr auto kWithin = std::chrono::seconds(5);
    const bool sqlite = GetParam() == Engine::Sqlite;
    auto records = open();
    ASSERT_TRUE(records);
    {
        RawConnection holder(location_);
        // BEGIN IMMEDIATE takes SQLite's write lock at once. A plain BEGIN on PostgreSQL locks
        // nothing, so the table lock is taken next, and it blocks readers as well.
        ASSERT_TRUE(
            holder.exec(sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN")));
        if (!sqlite) {
            ASSERT_TRUE(
                holder.exec(QStringLiteral("LOCK TABLE attempts IN ACCESS EXCLUSIVE MODE")));
        }
        // The texts each engine gives when a lock wait ends.
        const QString says = sqlite ? QStringLiteral("database is locked")
                                    : QStringLiteral("canceling statement due to lock timeout");
        const struct {
            const char* name;
            std::function<MaybeFailure()> call;
            bool fails;
        } cases[] = {
            {"check", [&] { return records->checkWritable(); }, true},
            {"record",
             [&] { return records->record(attemptAt(at(8, 0), QStringLiteral("locked"))); }, true},
            {"history",
             [&] {
                 auto rows = records->history({});
                 const Failure* error = failureIn(rows);
                 return error ? MaybeFailure(*error) : MaybeFailure();
             },
             !sqlite},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const auto start = std::chrono::steady_clock::now();
            const MaybeFailure error = c.call();
            EXPECT_LT(std::chrono::steady_clock::now() - start, kWithin);
            // A call counts as failed for the lock only when it returns an error that contains the
            // engine's lock text. The SQLite history call must return no error at all.
            EXPECT_EQ(error && error->reason.contains(says), c.fails) << failureText(error);
            // Each failure names the database once, in front.
            if (error) {
                EXPECT_TRUE(error->reason.startsWith(location_.text() + QStringLiteral(": ")))
                    << failureText(error);
                EXPECT_EQ(error->reason.count(location_.text()), 1) << failureText(error);
            }
        }
    }
    // Leaving the scope closes the holder's connection, which ends its open transaction and frees
    // the lock. The same RecordsDatabase must then write again. The "locked" attempt was never
    // stored, so only "after" is there.
    ASSERT_EQ(failureText(records->record(attemptAt(at(8, 1), QStringLiteral("after")))), "");
    EXPECT_EQ(reasonsOf(history(*records)).join(' ').toStdString(), "after");
}

// Three processes of four ports each and four threads here, all starting at once on a database
// none of them has created yet: every attempt is there exactly once.
TEST_P(RecordsDatabaseTest, ManyWritersAtOnceLoseAndDoubleNothing) {
    // 3 processes times 4 threads plus 4 threads here, each writing 25 attempts, makes 400
    // attempts. Each child writer gets the address, its station name, its thread count and its
    // count, and its output goes to /dev/null.
    constexpr int kProcesses = 3, kThreadsEach = 4, kCount = 25;
    std::vector<pid_t> writers;
    const int devNull = ::open("/dev/null", O_WRONLY);
    for (int p = 0; p < kProcesses; ++p) {
        writers.push_back(
            child_process::spawnChild(ZARVEL_RECORDS_WRITER_PATH,
                                      {address_, "station-" + std::to_string(p),
                                       std::to_string(kThreadsEach), std::to_string(kCount)},
                                      devNull));
    }
    ::close(devNull);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreadsEach; ++t) {
        // Each thread opens its own RecordsDatabase. A failed open or any failed record adds to
        // the shared atomic count.
        threads.emplace_back([&, t] {
            auto opened = RecordsDatabase::open(location_);
            if (!std::holds_alternative<std::unique_ptr<RecordsDatabase>>(opened)) {
                ++failures;
                return;
            }
            auto& records = *std::get<std::unique_ptr<RecordsDatabase>>(opened);
            for (int n = 0; n < kCount; ++n) {
                // Times come from the clock, so several attempts may share a millisecond. Each
                // attempt is therefore identified by its reason, not its time.
                Attempt attempt = attemptAt(QDateTime::currentDateTimeUtc(),
                                            QStringLiteral("here/%1/%2").arg(t).arg(n));
                if (records.record(attempt)) ++failures;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Every child writer must have exited normally with status 0.
    for (pid_t& pid : writers) {
        int status = -1;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << pid;
    }
    EXPECT_EQ(failures, 0);

    auto records = open();
    ASSERT_TRUE(records);
    std::map<QString, int> seen;
    // Counts each reason once per stored row, so a doubled attempt shows as 2.
    for (const Attempt& a : history(*records)) ++seen[a.reason.value_or(QString())];
    std::size_t expected = 0;
    for (const QString& station : {QStringLiteral("station-0"), QStringLiteral("station-1"),
                                   QStringLiteral("station-2"), QStringLiteral("here")}) {
        for (int t = 0; t < kThreadsEach; ++t) {
            for (int n = 0; n < kCount; ++n, ++expected) {
                // Looking up a missing reason inserts it with 0, so a lost attempt fails here. The
                // size check below catches rows with any other reason.
                EXPECT_EQ(seen[QStringLiteral("%1/%2/%3").arg(station).arg(t).arg(n)], 1)
                    << station.toStdString() << "/" << t << "/" << n;
            }
        }
    }
    // 400 distinct reasons are expected, one per attempt written.
    EXPECT_EQ(seen.size(), expected);
}

// The name generator gives readable suffixes for the two engines.
INSTANTIATE_TEST_SUITE_P(Engines, RecordsDatabaseTest,
                         ::testing::Values(Engine::Sqlite, Engine::Postgresql),
                         [](const auto& info) {
                             return info.param == Engine::Sqlite ? "Sqlite" : "Postgresql";
                         });

// Three SQLite paths that cannot hold the records: a missing folder, a 4096-byte file of x
// characters that is no database, and a folder. Each open must fail, and the failure must start
// with the sqlite: address of that path.
TEST(SqliteRecordsTest, AFileThatCannotHoldTheRecordsIsRefusedAtTheStart) {
    QTemporaryDir dir;
    QFile garbage(dir.filePath(QStringLiteral("garbage.sqlite")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    const struct {
        const char* name;
        QString path;
    } cases[] = {
        {"a folder that does not exist", dir.filePath(QStringLiteral("missing/records.sqlite"))},
        {"a file that is no database", garbage.fileName()},
        {"a folder", dir.path()},
    };
    for (const auto& c : cases) {
        DatabaseLocation location;
        location.path = c.path;
        auto opened = RecordsDatabase::open(location);
        ASSERT_TRUE(std::holds_alternative<Failure>(opened)) << c.name;
        EXPECT_TRUE(std::get<Failure>(opened).reason.startsWith(QStringLiteral("sqlite:") + c.path))
            << c.name << ": " << std::get<Failure>(opened).reason.toStdString();
    }
}

// What only a server can do: go away under a connected station, and refuse a user's writes.
class PostgresqlRecordsTest : public RecordsDatabaseTest {};

// Stopping the shared server under a connected RecordsDatabase makes the next record fail, with
// the address once in front. A new open fails too. After the restart, a newly opened
// RecordsDatabase writes, and history holds "after" and "before" but not "lost".
TEST_P(PostgresqlRecordsTest, AStoppedServerFailsTheWriteAndARestartedStationCarriesOn) {
    auto records = open();
    ASSERT_TRUE(records);
    ASSERT_EQ(failureText(records->record(attemptAt(at(8, 0), QStringLiteral("before")))), "");
    // The server is shared by the whole suite, so it must be started again before this test ends.
    server_->stop();
    const QString error = QString::fromStdString(
        failureText(records->record(attemptAt(at(8, 1), QStringLiteral("lost")))));
    // The database named once, in front of what failed.
    EXPECT_TRUE(error.startsWith(location_.text() + QStringLiteral(": cannot write the attempt: ")))
        << error.toStdString();
    EXPECT_EQ(error.count(location_.text()), 1) << error.toStdString();
    EXPECT_TRUE(std::holds_alternative<Failure>(RecordsDatabase::open(location_)));
    ASSERT_TRUE(server_->start()) << server_->problem();

    auto restarted = open();
    ASSERT_TRUE(restarted);
    ASSERT_EQ(failureText(restarted->record(attemptAt(at(8, 2), QStringLiteral("after")))), "");
    EXPECT_EQ(reasonsOf(history(*restarted)).join(' ').toStdString(), "after before");
}

// The role name carries the database name because PostgreSQL roles belong to the whole server, not
// to one database. A role that may only SELECT must be refused by open itself, before any attempt
// is written.
TEST_P(PostgresqlRecordsTest, AUserWhoMayOnlyReadIsRefusedAtTheStart) {
    ASSERT_TRUE(open());
    {
        RawConnection raw(location_);
        ASSERT_TRUE(
            raw.exec(QStringLiteral("CREATE ROLE reader_%1 LOGIN").arg(location_.database)));
        ASSERT_TRUE(raw.exec(QStringLiteral("GRANT SELECT ON attempts, schema_version TO reader_%1")
                                 .arg(location_.database)));
    }
    DatabaseLocation asReader = location_;
    asReader.user = QStringLiteral("reader_") + location_.database;
    auto opened = RecordsDatabase::open(asReader);
    ASSERT_TRUE(std::holds_alternative<Failure>(opened));
    EXPECT_TRUE(std::get<Failure>(opened).reason.contains(QStringLiteral("cannot write attempts")))
        << std::get<Failure>(opened).reason.toStdString();
}

// The server-only tests are instantiated for PostgreSQL alone.
INSTANTIATE_TEST_SUITE_P(Server, PostgresqlRecordsTest, ::testing::Values(Engine::Postgresql),
                         [](const auto&) { return "Postgresql"; });

}  // namespace
}  // namespace zarvel::records
