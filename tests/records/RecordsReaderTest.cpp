// The read-only side of the records, on both engines: what the board shows against what the
// stations wrote through the records' own writer.
#include <gtest/gtest.h>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimeZone>

#include "records/RecordsDatabase.h"
#include "records/RecordsReader.h"
#include "records/Schema.h"
#include "tests/records/RawConnection.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/RecordsFailureText.h"

namespace zarvel::records {
namespace {

using testing::PostgresServer;

// The arguments are day, hour and minute; seconds are always zero. For example, at(14, 0, 30) is
// 00:30 on the 14th.
QDateTime at(int day, int hour, int minute, int ms = 0) {
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute, 0, ms), QTimeZone::utc());
}

// The random id defaults to 1 unless a row names another module.
struct Row {
    QDateTime time;
    const char* station;
    AttemptResult result;
    const char* reason;  // also names the attempt in the tests' expectations
    int randomId = 1;
};

// A null reason leaves the attempt's reason unset, so it is stored as null.
Attempt attemptOf(const Row& row) {
    Attempt attempt;
    attempt.time = row.time;
    attempt.station = QString::fromUtf8(row.station);
    attempt.port = QStringLiteral("COM3");
    attempt.randomId = std::uint16_t(row.randomId);
    attempt.profile = QStringLiteral("line.profile");
    attempt.profileHash = profileHash("serial-baud=115200\n");
    attempt.result = row.result;
    if (row.reason) attempt.reason = QString::fromUtf8(row.reason);
    attempt.durationMs = 1500;
    return attempt;
}

// Joins reasons in order, with "-" for a missing reason, so an expected order reads as a short
// string.
std::string namesOf(const std::vector<Attempt>& attempts) {
    QStringList names;
    for (const Attempt& a : attempts) names << a.reason.value_or(QStringLiteral("-"));
    return names.join(' ').toStdString();
}

// A Failure is reported as a non-fatal test failure and a default T is returned. The test goes on
// and its comparisons fail visibly.
template <typename T>
T valueOf(OrFailure<T> result) {
    if (const Failure* error = failureIn(result)) {
        ADD_FAILURE() << error->reason.toStdString();
        return T{};
    }
    return std::get<T>(std::move(result));
}

// Short names keep the row tables on one line each.
constexpr auto Ok = AttemptResult::Ok;
constexpr auto Failed = AttemptResult::Failed;
constexpr auto AlreadyDone = AttemptResult::AlreadyDone;
constexpr auto Interrupted = AttemptResult::Interrupted;

// A database on the engine of the test's parameter, written by the stations' own writer.
class RecordsReaderTest : public ::testing::TestWithParam<Engine> {
protected:
    static void TearDownTestSuite() { server_.reset(); }

    // The SQLite address is built first and replaced when the parameter is PostgreSQL. Each
    // PostgreSQL test gets its own database on the shared server.
    void SetUp() override {
        QString address = QStringLiteral("sqlite:") + dir_.filePath(QStringLiteral("r.sqlite"));
        if (GetParam() == Engine::Postgresql) {
            if (!server_) server_ = std::make_unique<PostgresServer>();
            if (server_->binariesMissing()) GTEST_SKIP() << server_->problem();
            ASSERT_EQ(server_->problem(), "");
            static int databases = 0;
            address = QString::fromStdString(
                server_->createDatabase("reader_" + std::to_string(++databases)));
            ASSERT_FALSE(address.isEmpty()) << server_->problem();
        }
        location_ = std::get<DatabaseLocation>(parseDatabaseLocation(address));
    }

    // Rows go in through the stations' writer and its recordAll, so the reader is tested against
    // data shaped the way a station stores it.
    void write(const std::vector<Row>& rows) {
        auto opened = RecordsDatabase::open(location_);
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<RecordsDatabase>>(opened))
            << std::get<Failure>(opened).reason.toStdString();
        std::vector<Attempt> attempts;
        for (const Row& row : rows) attempts.push_back(attemptOf(row));
        ASSERT_EQ(
            failureText(std::get<std::unique_ptr<RecordsDatabase>>(opened)->recordAll(attempts)),
            "");
    }

    // The reader is opened on the same location, separately from the writer used by write.
    std::unique_ptr<RecordsReader> reader() {
        auto opened = RecordsReader::open(location_);
        if (const Failure* error = failureIn(opened)) {
            ADD_FAILURE() << error->reason.toStdString();
            return nullptr;
        }
        return std::move(std::get<std::unique_ptr<RecordsReader>>(opened));
    }

    static inline std::unique_ptr<PostgresServer> server_;
    QTemporaryDir dir_;
    DatabaseLocation location_;
};

// The period is 00:00 to 08:00, with the start included and the end excluded. That drops the
// 13th's attempt and the one at 08:00. line-1 gets 2 Ok and 2 Failed; line-2 gets 3 Failed, 1
// Interrupted and 1 AlreadyDone. Only line-1 has an Ok in the last hour, 07:00 to 08:00. "last" is
// the newest time in the period for each station.
TEST_P(RecordsReaderTest, TheSummaryCountsThePeriodPerStationHourAndReason) {
    write({
        {at(13, 23, 59), "line-1", Ok, "the day before"},
        {at(14, 0, 0), "line-1", Ok, "first of the day"},
        {at(14, 0, 30), "line-1", Failed, "no reply"},
        {at(14, 1, 10), "line-2", Failed, "no reply"},
        {at(14, 1, 20), "line-2", Failed, "verify"},
        {at(14, 1, 30), "line-2", Failed, nullptr},
        {at(14, 1, 40), "line-2", Interrupted, "unplugged"},
        {at(14, 7, 15), "line-2", AlreadyDone, "done before"},
        {at(14, 7, 30), "line-1", Ok, "in the last hour"},
        {at(14, 7, 45), "line-1", Failed, "verify"},
        {at(14, 8, 0), "line-1", Ok, "at the end, not in"},
    });
    auto records = reader();
    ASSERT_TRUE(records);
    const LineSummary summary =
        valueOf(records->summary(at(14, 0, 0), at(14, 8, 0), TimeStep::Hour, 3));

    ASSERT_EQ(summary.stations.size(), 2u);
    const struct {
        const char* station;
        qint64 ok, alreadyDone, failed, interrupted, lastHour;
        QDateTime last;
    } stations[] = {
        {"line-1", 2, 0, 2, 0, 1, at(14, 7, 45)},
        {"line-2", 0, 1, 3, 1, 0, at(14, 7, 15)},
    };
    for (std::size_t i = 0; i < 2; ++i) {
        const StationFigures& got = summary.stations[i];
        const auto& want = stations[i];
        EXPECT_EQ(got.station.toStdString(), want.station);
        EXPECT_EQ(got.counts.ok, want.ok) << want.station;
        EXPECT_EQ(got.counts.alreadyDone, want.alreadyDone) << want.station;
        EXPECT_EQ(got.counts.failed, want.failed) << want.station;
        EXPECT_EQ(got.counts.interrupted, want.interrupted) << want.station;
        EXPECT_EQ(got.okLastHour, want.lastHour) << want.station;
        EXPECT_EQ(got.last, want.last) << want.station;
    }

    // Only hours with attempts appear as steps. Interrupted and AlreadyDone count neither as ok
    // nor as failed, so the 01:00 step is 0 ok and 3 failed, and 07:00 is 1 ok and 1 failed.
    ASSERT_EQ(summary.steps.size(), 3u);
    const struct {
        QDateTime start;
        qint64 ok, failed;
    } steps[] = {{at(14, 0, 0), 1, 1}, {at(14, 1, 0), 0, 3}, {at(14, 7, 0), 1, 1}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(summary.steps[i].start, steps[i].start) << i;
        EXPECT_EQ(summary.steps[i].ok, steps[i].ok) << i;
        EXPECT_EQ(summary.steps[i].failed, steps[i].failed) << i;
    }

    QStringList reasons;
    for (const ReasonCount& r : summary.reasons) {
        reasons << QStringLiteral("%1=%2").arg(r.reason.value_or(QStringLiteral("-"))).arg(r.count);
    }
    // Reasons are counted over Failed attempts only: "unplugged" belongs to an Interrupted attempt
    // and does not appear. The null reason shows as "-". The recent list holds the newest three
    // attempts of the period.
    EXPECT_EQ(reasons.join(' ').toStdString(), "no reply=2 verify=2 -=1");
    EXPECT_EQ(namesOf(summary.recent), "verify in the last hour done before");
}

// Steps start on whole hours, whole ten minutes or whole minutes. For example, 05:29, 05:31 and
// 05:45 fall into the ten-minute steps at 05:20, 05:30 and 05:40. Finer steps can then be grouped
// into the local hours of a zone offset by a half or a quarter hour.
TEST_P(RecordsReaderTest, FinerStepsServeTimeZonesOfHalfAndQuarterHours) {
    write({{at(14, 5, 29), "a", Ok, "x"},
           {at(14, 5, 31), "a", Failed, "y"},
           {at(14, 5, 45), "a", Ok, "z"}});
    auto records = reader();
    ASSERT_TRUE(records);
    const struct {
        TimeStep step;
        std::vector<QDateTime> starts;
    } cases[] = {
        {TimeStep::Hour, {at(14, 5, 0)}},
        {TimeStep::TenMinutes, {at(14, 5, 20), at(14, 5, 30), at(14, 5, 40)}},
        {TimeStep::Minute, {at(14, 5, 29), at(14, 5, 31), at(14, 5, 45)}},
    };
    for (const auto& c : cases) {
        const LineSummary summary =
            valueOf(records->summary(at(14, 0, 0), at(15, 0, 0), c.step, 1));
        std::vector<QDateTime> starts;
        for (const StepCounts& s : summary.steps) starts.push_back(s.start);
        EXPECT_EQ(starts, c.starts) << int(c.step);
    }
}

// Whole days and hours come from the counts per day and per hour, the parts of an hour at either
// end from the attempts themselves; an attempt taken away by hand is counted out of all.
TEST_P(RecordsReaderTest, CountsPerHourAndThePartsOfAnHourAddUp) {
    // Attempts spread over four days so that periods cut through days and through hours. For
    // example, 14th 00:30 to 07:50 takes x (failed), middle and late (ok), giving 2 Ok and 1
    // Failed. 12th 23:45 to 15th 01:20 leaves out only "two days before", giving 4 Ok, 2 Failed
    // and 1 AlreadyDone.
    write({{at(12, 23, 30), "a", Ok, "two days before"},
           {at(13, 12, 0), "b", Failed, "the day before"},
           {at(14, 0, 10), "a", Ok, "early"},
           {at(14, 0, 40), "a", Failed, "x"},
           {at(14, 3, 20), "b", Ok, "middle"},
           {at(14, 7, 5), "a", Ok, "late"},
           {at(14, 7, 55), "b", AlreadyDone, "after the end"},
           {at(15, 1, 15), "a", Ok, "the day after"}});
    auto records = reader();
    ASSERT_TRUE(records);
    const struct {
        QDateTime since, until;
        qint64 ok, failed, alreadyDone;
    } periods[] = {
        {at(14, 0, 30), at(14, 7, 50), 2, 1, 0},  {at(14, 0, 0), at(14, 8, 0), 3, 1, 1},
        {at(14, 0, 15), at(14, 0, 45), 0, 1, 0},  {at(14, 1, 0), at(14, 7, 0), 1, 0, 0},
        {at(12, 23, 0), at(15, 2, 0), 5, 2, 1},    // whole days, whole hours
        {at(12, 23, 45), at(15, 1, 20), 4, 2, 1},  // and the parts of an hour
    };
    for (const auto& p : periods) {
        const LineSummary summary = valueOf(records->summary(p.since, p.until, TimeStep::Hour, 1));
        ResultCounts total;
        for (const StationFigures& s : summary.stations) {
            total.ok += s.counts.ok;
            total.failed += s.counts.failed;
            total.alreadyDone += s.counts.alreadyDone;
        }
        const std::string shown = timeText(p.since).toStdString();
        EXPECT_EQ(total.ok, p.ok) << shown;
        EXPECT_EQ(total.failed, p.failed) << shown;
        EXPECT_EQ(total.alreadyDone, p.alreadyDone) << shown;
        // count uses the same half-open bounds and must equal the summed station counts.
        EXPECT_EQ(valueOf(records->count({.since = p.since, .until = p.until})),
                  p.ok + p.failed + p.alreadyDone)
            << shown;
    }
    // Station a from the 14th 00:30 finds x, late and "the day after": 3. Failed until 00:41 finds
    // "the day before" and x: 2.
    EXPECT_EQ(valueOf(records->count({.station = QStringLiteral("a"), .since = at(14, 0, 30)})), 3);
    EXPECT_EQ(valueOf(records->count({.result = Failed, .until = at(14, 0, 41)})), 2);

    // Deleting "late" by hand, outside the writer, must lower every count. That leaves 7 in all
    // and 3 for station a since the 13th: early, x and "the day after". Station a's summary on the
    // 14th then has 1 Ok, and its last attempt is x at 00:40.
    ASSERT_TRUE(RawConnection(location_).exec(
        QStringLiteral("DELETE FROM attempts WHERE reason = 'late'")));
    EXPECT_EQ(valueOf(records->count({})), 7);
    EXPECT_EQ(valueOf(records->count({.station = QStringLiteral("a"), .since = at(13, 0, 0)})), 3);
    const LineSummary pruned =
        valueOf(records->summary(at(14, 0, 0), at(15, 0, 0), TimeStep::Hour, 1));
    ASSERT_EQ(pruned.stations.size(), 2u);
    EXPECT_EQ(pruned.stations[0].counts.ok, 1);
    EXPECT_EQ(pruned.stations[0].last, at(14, 0, 40));
}

// total is the size of the whole selection, whatever the offset and count. An offset past the end
// gives an empty page that still carries the total of 5. A station name holding a comma and a
// space is matched as it stands.
TEST_P(RecordsReaderTest, PagesAndCountsFollowTheSelection) {
    write({
        {at(14, 1, 0), "line-1", Ok, "a"},
        {at(14, 2, 0), "line-2", Failed, "b"},
        {at(14, 3, 0), "line-1", Failed, "c"},
        {at(14, 4, 0), "line 3, east", AlreadyDone, "d"},
        {at(14, 5, 0), "line-1", Interrupted, "e"},
    });
    auto records = reader();
    ASSERT_TRUE(records);
    const struct {
        const char* name;
        AttemptSelection selection;
        qint64 offset;
        int count;
        const char* attempts;
        qint64 total;
    } cases[] = {
        {"everything", {}, 0, 100, "e d c b a", 5},
        {"a page", {}, 1, 2, "d c", 5},
        {"past the last", {}, 5, 2, "", 5},
        {"a station", {.station = QStringLiteral("line-1")}, 0, 100, "e c a", 3},
        {"a name with a comma", {.station = QStringLiteral("line 3, east")}, 0, 100, "d", 1},
        {"a result", {.result = Failed}, 0, 100, "c b", 2},
        {"since inclusive, until exclusive",
         {.since = at(14, 2, 0), .until = at(14, 4, 0)},
         0,
         100,
         "c b",
         2},
        {"all at once",
         {.station = QStringLiteral("line-1"), .result = Failed, .since = at(14, 3, 0)},
         0,
         100,
         "c",
         1},
        {"nothing", {.station = QStringLiteral("line-9")}, 0, 100, "", 0},
    };
    for (const auto& c : cases) {
        const AttemptPage page = valueOf(records->page(c.selection, c.offset, c.count));
        EXPECT_EQ(namesOf(page.attempts), c.attempts) << c.name;
        EXPECT_EQ(page.total, c.total) << c.name;
        EXPECT_EQ(valueOf(records->count(c.selection)), c.total) << c.name;
    }
}

// Attempts of the same millisecond are neither lost nor doubled at the chunks' seams.
TEST_P(RecordsReaderTest, ChunksHandOverTheSelectionOnceInOrder) {
    // i/3 gives minutes 0, 0, 0, 1, 1, 1, 2, 2, so groups of equal time are split by chunks of
    // three. Newest first, the chunks are h g f, then e d c, then b a. Both seams fall inside a
    // group of equal time, so a cursor built from the time alone would lose or repeat attempts
    // there.
    std::vector<Row> rows;
    const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
    for (int i = 0; i < 8; ++i) rows.push_back({at(14, 1, i / 3), "line-1", Ok, names[i]});
    rows.push_back({at(14, 2, 0), "line-2", Ok, "other station"});
    write(rows);
    auto records = reader();
    ASSERT_TRUE(records);
    const AttemptSelection selection{.station = QStringLiteral("line-1")};
    std::vector<Attempt> handedOver;
    std::optional<AttemptCursor> cursor;
    int chunks = 0;
    do {
        AttemptChunk chunk = valueOf(records->chunk(selection, cursor, 3));
        handedOver.insert(handedOver.end(), chunk.attempts.begin(), chunk.attempts.end());
        cursor = chunk.next;
        // The cap of ten chunks stops a cursor that never ends. Nine rows in chunks of three need
        // at most three.
        ASSERT_LT(++chunks, 10);
    } while (cursor);
    // Handing over chunk by chunk must give the same attempts in the same order as one large page
    // of the selection.
    EXPECT_EQ(namesOf(handedOver), namesOf(valueOf(records->page(selection, 0, 100)).attempts));
    EXPECT_EQ(handedOver.size(), 8u);
}

// A module's attempts are found by random id across all stations, newest first. The other module's
// attempt is left out, and an unknown id gives an empty list.
TEST_P(RecordsReaderTest, AModulesAttemptsComeNewestFirst) {
    write({{at(14, 1, 0), "line-1", Failed, "first", 7},
           {at(14, 2, 0), "line-1", Ok, "other module", 8},
           {at(14, 3, 0), "line-2", Ok, "second", 7}});
    auto records = reader();
    ASSERT_TRUE(records);
    EXPECT_EQ(namesOf(valueOf(records->moduleAttempts(7))), "second first");
    EXPECT_EQ(namesOf(valueOf(records->moduleAttempts(9))), "");
}

// A database of an older program is read as it is, never upgraded; a newer one is refused.
TEST_P(RecordsReaderTest, OlderSchemasAreReadAsTheyAreAndANewerOneIsRefused) {
    RawConnection raw(location_);
    ASSERT_EQ(failureText(upgradeSchema(raw.db(), GetParam(), 1)), "");
    ASSERT_TRUE(raw.exec(QStringLiteral(
        "INSERT INTO attempts (time_utc, station, port, adapter, random_id, profile, "
        "profile_hash, result, duration_ms) VALUES ('2026-12-14T10:00:00.000Z', 'old', "
        "'COM1', '', 77, 'old.profile', 'abc', 'ok', 900)")));
    for (int version : {1, 2}) {
        ASSERT_EQ(failureText(upgradeSchema(raw.db(), GetParam(), version)), "");
        auto records = reader();
        ASSERT_TRUE(records);
        EXPECT_EQ(records->schemaVersion(), version);
        EXPECT_EQ(namesOf(valueOf(records->moduleAttempts(77))), "-");
        EXPECT_EQ(valueOf(records->count({.station = QStringLiteral("old")})), 1);
        EXPECT_EQ(valueOf(records->summary(at(14, 0, 0), at(15, 0, 0), TimeStep::Hour, 1))
                      .stations.size(),
                  1u);
        EXPECT_EQ(storedSchemaVersion(raw.db()), version) << "the reader upgraded the schema";
    }
    // A schema one version newer than the program's is refused at open, naming both versions.
    const int newer = currentSchemaVersion() + 1;
    ASSERT_TRUE(raw.exec(QStringLiteral("UPDATE schema_version SET version = %1").arg(newer)));
    auto opened = RecordsReader::open(location_);
    ASSERT_TRUE(std::holds_alternative<Failure>(opened));
    const std::string message = std::get<Failure>(opened).reason.toStdString();
    EXPECT_NE(message.find("schema version " + std::to_string(newer)), std::string::npos)
        << message;
    EXPECT_NE(message.find("version " + std::to_string(currentSchemaVersion())), std::string::npos)
        << message;
}

INSTANTIATE_TEST_SUITE_P(Engines, RecordsReaderTest,
                         ::testing::Values(Engine::Sqlite, Engine::Postgresql),
                         [](const auto& info) {
                             return info.param == Engine::Sqlite ? "Sqlite" : "Postgresql";
                         });

// Nothing to read is reported, and left as it is: no file, no folder, no tables made.
TEST(SqliteRecordsReaderTest, NothingToReadIsReportedAndNothingIsCreated) {
    // A zero-byte file has no schema. A missing file or a missing folder must be reported and not
    // created, and the empty file must stay at zero bytes.
    QTemporaryDir dir;
    QFile empty(dir.filePath(QStringLiteral("empty.sqlite")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const struct {
        const char* name;
        QString path;
        const char* reason;
    } cases[] = {
        {"no file", dir.filePath(QStringLiteral("missing.sqlite")), "no such file"},
        {"no folder", dir.filePath(QStringLiteral("missing/r.sqlite")), "no such file"},
        {"no schema", empty.fileName(), "schema version"},
    };
    for (const auto& c : cases) {
        DatabaseLocation location;
        location.path = c.path;
        auto opened = RecordsReader::open(location);
        ASSERT_TRUE(std::holds_alternative<Failure>(opened)) << c.name;
        const QString error = std::get<Failure>(opened).reason;
        EXPECT_TRUE(error.startsWith(QStringLiteral("sqlite:") + c.path)) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing.sqlite"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing"))));
    EXPECT_EQ(QFile(empty.fileName()).size(), 0);
}

// The board's PostgreSQL role may only SELECT: that is all the reader needs.
class PostgresqlRecordsReaderTest : public RecordsReaderTest {};

// The role name carries the database name because PostgreSQL roles belong to the whole server. A
// role granted only SELECT on the tables must be able to open the reader, read a page and build a
// summary.
TEST_P(PostgresqlRecordsReaderTest, ARoleThatMayOnlySelectReadsEverything) {
    write({{at(14, 1, 0), "line-1", Ok, "a"}});
    const QString role = QStringLiteral("board_") + location_.database;
    {
        RawConnection raw(location_);
        ASSERT_TRUE(raw.exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role)));
        // As the README gives the board its role.
        ASSERT_TRUE(raw.exec(
            QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO %1").arg(role)));
    }
    DatabaseLocation asBoard = location_;
    asBoard.user = role;
    auto opened = RecordsReader::open(asBoard);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<RecordsReader>>(opened))
        << std::get<Failure>(opened).reason.toStdString();
    auto& records = *std::get<std::unique_ptr<RecordsReader>>(opened);
    EXPECT_EQ(namesOf(valueOf(records.page({}, 0, 10)).attempts), "a");
    EXPECT_EQ(
        valueOf(records.summary(at(14, 0, 0), at(15, 0, 0), TimeStep::Hour, 5)).stations.size(),
        1u);
}

// With the server stopped, check on an open reader fails, and a new open fails with the address in
// front. After the restart, a new reader opens and finds the one attempt written before the stop.
TEST_P(PostgresqlRecordsReaderTest, AStoppedServerIsReportedAndANewReaderCarriesOn) {
    write({{at(14, 1, 0), "line-1", Ok, "a"}});
    auto records = reader();
    ASSERT_TRUE(records);
    ASSERT_TRUE(server_->stop());
    auto failed = records->check();
    ASSERT_TRUE(std::holds_alternative<Failure>(failed));
    auto refused = RecordsReader::open(location_);
    ASSERT_TRUE(std::holds_alternative<Failure>(refused));
    EXPECT_TRUE(std::get<Failure>(refused).reason.startsWith(location_.text()))
        << std::get<Failure>(refused).reason.toStdString();
    ASSERT_TRUE(server_->start()) << server_->problem();
    auto again = reader();
    ASSERT_TRUE(again);
    EXPECT_EQ(valueOf(again->count({})), 1);
}

INSTANTIATE_TEST_SUITE_P(Server, PostgresqlRecordsReaderTest, ::testing::Values(Engine::Postgresql),
                         [](const auto&) { return "Postgresql"; });

}  // namespace
}  // namespace zarvel::records
