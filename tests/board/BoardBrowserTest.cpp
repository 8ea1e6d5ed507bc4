// The line's board as a person sees it: zarvel-board run whole on records written through
// records/ into an SQLite file and into a private PostgreSQL 15 server (read by a role that may
// only SELECT), its pages opened in Debian's headless Chromium through WebDriver, and every figure
// on them compared with what the database holds.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>
#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <optional>

#include "records/RecordsDatabase.h"
#include "tests/board/BoardProcess.h"
#include "tests/board/HttpClient.h"
#include "tests/support/HeadlessChromium.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/RecordsFailureText.h"

namespace zarvel::records {

// Lets googletest print the engine parameter by name in failure messages; any value other than
// Sqlite prints as PostgreSQL.
void PrintTo(Engine engine, std::ostream* out) {
    *out << (engine == Engine::Sqlite ? "SQLite" : "PostgreSQL");
}

namespace {

using testing::BoardProcess;
using testing::HeadlessChromium;
using testing::PostgresServer;

// The board's time zone is half an hour off UTC, so that its hours are not UTC's.
constexpr char kZone[] = "Asia/Kolkata";
// The period every test shows: the last three hours, up to now (the page's own default end), so
// that attempts written while the page is open fall in it.
constexpr int kPeriodSeconds = 3 * 3600;
// The recent table's expected length: figuresOf keeps the newest kRecentRows attempts, or all of
// them when there are fewer.
constexpr int kRecentRows = 20;

// The settings every attempt starts from, and ends with unless it is Ok; against kProfile only
// serial-baud and serial-parity differ, so an Ok attempt changes exactly those two.
const QJsonObject kFactory{{"serial-baud", 9600}, {"serial-parity", "none"}, {"can-baud", 9600}};
const QJsonObject kProfile{{"serial-baud", 115200}, {"serial-parity", "even"}, {"can-baud", 9600}};

// One counter per attempt result; the defaulted == compares all four, so a station's or the
// totals' counts are checked in one EXPECT_EQ.
struct Counts {
    qint64 ok = 0;
    qint64 alreadyDone = 0;
    qint64 failed = 0;
    qint64 interrupted = 0;
    bool operator==(const Counts&) const = default;
};

// Adds one to the counter of the attempt's result; a value outside the four cases is counted
// nowhere.
void add(Counts& counts, AttemptResult result) {
    switch (result) {
        case AttemptResult::Ok:
            ++counts.ok;
            break;
        case AttemptResult::AlreadyDone:
            ++counts.alreadyDone;
            break;
        case AttemptResult::Failed:
            ++counts.failed;
            break;
        case AttemptResult::Interrupted:
            ++counts.interrupted;
            break;
    }
}

// The Ok share of decided attempts, with already done and interrupted left out: 4 Ok and 1 failed
// give 0.8. With neither Ok nor failed there is no yield, as for line-4 in recordShift.
std::optional<double> yieldOf(const Counts& counts) {
    if (counts.ok + counts.failed == 0) return std::nullopt;
    return double(counts.ok) / double(counts.ok + counts.failed);
}

// The figures the page must show, worked out here from the attempts the database holds.
struct LineFigures {
    // What a station's row must show: its counts, its Ok attempts in the hour up to `until`, and
    // the time of its newest attempt, taken with std::max over its attempts.
    struct Station {
        Counts counts;
        qint64 okLastHour = 0;
        QDateTime last;
    };
    std::map<QString, Station> stations;
    Counts totals;
    std::map<QDateTime, std::pair<qint64, qint64>> hours;  // local hour's start (UTC): ok, failed
    // Only failed attempts count here. One without a reason is counted under the empty string, and
    // an interrupted attempt's reason is never counted.
    std::map<QString, qint64> reasons;
    std::vector<Attempt> recent;  // newest first
};

// Takes the attempts by value, so sorting them newest first leaves the caller's order alone; the
// sort is what lets recent be the first kRecentRows. `until` ends the hour that okLastHour counts.
LineFigures figuresOf(std::vector<Attempt> attempts, const QDateTime& until) {
    std::sort(attempts.begin(), attempts.end(),
              [](const Attempt& a, const Attempt& b) { return a.time > b.time; });
    const QTimeZone zone(kZone);
    LineFigures figures;
    for (const Attempt& a : attempts) {
        LineFigures::Station& station = figures.stations[a.station];
        add(station.counts, a.result);
        add(figures.totals, a.result);
        // An Ok exactly one hour before `until` counts (>=): with until at 12:00:00, an Ok at
        // 11:00:00 counts and one at 10:59:59 does not.
        if (a.result == AttemptResult::Ok && a.time >= until.addSecs(-3600)) ++station.okLastHour;
        station.last = std::max(station.last, a.time);
        const QDateTime local = a.time.toTimeZone(zone);
        // The start of the local hour in the board's zone, kept as UTC. An attempt at 10:50 UTC is
        // 16:20 in Kolkata (UTC+5:30); its hour starts at 16:00 there and is keyed as 10:30 UTC,
        // which no whole UTC hour would give.
        const QDateTime hour = QDateTime(local.date(), QTime(local.time().hour(), 0), zone).toUTC();
        if (a.result == AttemptResult::Ok) ++figures.hours[hour].first;
        if (a.result == AttemptResult::Failed) {
            ++figures.hours[hour].second;
            ++figures.reasons[a.reason.value_or(QString())];
        }
    }
    const auto recent = std::min<std::size_t>(attempts.size(), kRecentRows);
    figures.recent.assign(attempts.begin(), attempts.begin() + recent);
    return figures;
}

// The period's start goes into the page's query string; every character outside the unreserved
// ones is percent-encoded, so the time text reaches the board whole.
QString percentEncoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The board tested in a browser, once per database engine. One browser serves the whole suite, and
// so does one PostgreSQL server once a PostgreSQL test has started it. Each test gets its own
// SQLite file or PostgreSQL database, its own writer, board process and now_.
class BoardBrowserTest : public ::testing::TestWithParam<Engine> {
protected:
    // Both shared objects live until the suite ends; the browser is released before the server.
    static void SetUpTestSuite() { browser_ = std::make_unique<HeadlessChromium>(); }
    static void TearDownTestSuite() {
        browser_.reset();
        postgres_.reset();
    }

    void SetUp() override {
        // A missing browser program skips the test instead of failing it; any other problem the
        // browser reported fails it here.
        if (browser_->binariesMissing()) GTEST_SKIP() << browser_->problem();
        ASSERT_EQ(browser_->problem(), "");
        if (GetParam() == Engine::Sqlite) {
            // With SQLite the writer and the board open the same file, in the fixture's temporary
            // folder.
            file_ = folder_.filePath(QStringLiteral("records.sqlite"));
            writerAddress_ = boardAddress_ = "sqlite:" + file_.toStdString();
        } else {
            // The server is made on the first PostgreSQL test and kept for the rest of the suite;
            // TearDownTestSuite releases it.
            if (!postgres_) postgres_ = std::make_unique<PostgresServer>();
            if (postgres_->binariesMissing()) GTEST_SKIP() << postgres_->problem();
            ASSERT_EQ(postgres_->problem(), "");
            // The server outlives each test, so each test gets a fresh database: board_1, board_2
            // and so on. The static counter carries on from test to test.
            static int databases = 0;
            const std::string name = "board_" + std::to_string(++databases);
            writerAddress_ = postgres_->createDatabase(name);
            ASSERT_NE(writerAddress_, "") << postgres_->problem();
        }
        // The writer opens first, as the owner of the tables; failureIn gives the failure when
        // opening did not succeed, and null otherwise.
        auto opened = RecordsDatabase::open(location(writerAddress_));
        if (const Failure* why = failureIn(opened)) FAIL() << why->reason.toStdString();
        writer_ = std::move(std::get<std::unique_ptr<RecordsDatabase>>(opened));
        // The board's role is made only after the writer has opened, so the grants reach the
        // tables that exist at that time; ALTER DEFAULT PRIVILEGES covers tables the owner makes
        // later.
        if (GetParam() == Engine::Postgresql) {
            boardAddress_ = readOnlyRole();
            ASSERT_NE(boardAddress_, "");
        }
        // now_ is taken once per test. Every attempt is placed before it, and since_ is three
        // hours before it, so an attempt 200 minutes back falls outside the period.
        now_ = QDateTime::currentDateTimeUtc();
        since_ = now_.addSecs(-kPeriodSeconds);
    }

    // The addresses parsed here come from SetUp and readOnlyRole; std::get throws
    // bad_variant_access if one did not parse.
    static DatabaseLocation location(const std::string& address) {
        return std::get<DatabaseLocation>(parseDatabaseLocation(QString::fromStdString(address)));
    }

    // The role the README gives the board: it may connect and SELECT, nothing else. Made by the
    // tables' owner, as the line's administrator would; its address.
    std::string readOnlyRole() {
        const DatabaseLocation owner = location(writerAddress_);
        // A named connection of its own, kept apart from Qt's default one. The inner block ends
        // db's life before removeDatabase, so no handle to the connection is alive when it is
        // dropped.
        const QString connection = QStringLiteral("board-test-grants");
        bool granted = true;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
            db.setHostName(owner.host);
            db.setPort(owner.port);
            db.setUserName(owner.user);
            db.setDatabaseName(owner.database);
            if (!db.open()) ADD_FAILURE() << db.lastError().text().toStdString();
            // The role belongs to the whole server, not to one database, so the DO block makes it
            // only when it is absent. Every later test's database then grants to the same role
            // instead of failing to create it again.
            for (const QString& statement :
                 {QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = "
                                 "'board') THEN CREATE ROLE board LOGIN; END IF; END $$"),
                  QStringLiteral("GRANT CONNECT ON DATABASE \"%1\" TO board").arg(owner.database),
                  QStringLiteral("GRANT USAGE ON SCHEMA public TO board"),
                  QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO board"),
                  QStringLiteral("ALTER DEFAULT PRIVILEGES FOR ROLE %1 IN SCHEMA public GRANT "
                                 "SELECT ON TABLES TO board")
                      .arg(owner.user)}) {
                // Every statement is tried even after one fails, so each failure is reported; a
                // single failure makes the returned address empty, which SetUp's ASSERT_NE
                // catches.
                QSqlQuery query(db);
                if (!query.exec(statement)) {
                    ADD_FAILURE() << statement.toStdString() << ": "
                                  << query.lastError().text().toStdString();
                    granted = false;
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
        if (!granted) return {};
        // The board's address names the role and no password; host, port and database are the
        // writer's.
        return QStringLiteral("postgresql://board@%1:%2/%3")
            .arg(owner.host)
            .arg(owner.port)
            .arg(owner.database)
            .toStdString();
    }

    // Listening on port 0 lets the system pick a free port, read back by port(). TZ puts the board
    // in kZone, the zone figuresOf groups hours in.
    void startBoard() {
        board_ = std::make_unique<BoardProcess>(
            std::vector<std::string>{"--db", boardAddress_, "--listen", "127.0.0.1:0"},
            BoardProcess::Options{{std::string("TZ=") + kZone}});
        // The test stops here if the board never listens, reporting what the board wrote as
        // errors.
        ASSERT_TRUE(board_->waitListening()) << board_->errors();
    }

    // A request that gets no response gives a default-constructed HttpResponse, so callers compare
    // its status and body without a check of their own.
    testing::HttpResponse health() const {
        return testing::httpGet(board_->port(), "/healthz").value_or(testing::HttpResponse{});
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(board_->port()) + path;
    }

    // The board must exit with status 0 on SIGTERM. An alert a test left open is dismissed, since
    // the browser is shared with the tests after it.
    void TearDown() override {
        if (board_) {
            EXPECT_EQ(board_->stop(SIGTERM), 0) << board_->errors();
        }
        if (browser_ && browser_->alertText()) browser_->dismissAlert();
    }

    // Each call takes the next id, so every attempt in a test has its own randomId, which the
    // recent table is checked by. The port cycles with it: id 1000 gives COM4 (1000 % 3 = 1), 1001
    // gives COM5 and 1002 gives COM3.
    Attempt attempt(const QString& station, int secondsAgo, AttemptResult result,
                    std::optional<QString> reason = std::nullopt) {
        Attempt a;
        a.time = now_.addSecs(-secondsAgo);
        a.station = station;
        a.port = QStringLiteral("COM%1").arg(3 + nextId_ % 3);
        a.adapter = QStringLiteral("A10K1234");
        a.randomId = std::uint16_t(nextId_++);
        a.profile = QStringLiteral("line.json");
        a.profileHash = profileHash("line.json v3");
        a.before = kFactory;
        // Only an Ok attempt ends on kProfile; the others end with the settings they started from,
        // changing nothing.
        a.after = result == AttemptResult::Ok ? kProfile : kFactory;
        a.result = result;
        a.reason = std::move(reason);
        a.durationMs = 1500;
        return a;
    }

    // An empty failure text means the writer stored the attempt; anything else ends the test.
    void record(const Attempt& a) { ASSERT_EQ(failureText(writer_->record(a)), ""); }

    // A shift on four stations, one of them named in Chinese and one with nothing ok nor failed
    // (no yield): ok, already done, failed with reasons (one of them three times) and without,
    // interrupted; inside the last hour and before it, in several of the board's hours; and one
    // attempt before the period.
    void recordShift() {
        const QString one = QStringLiteral("line-1"), two = QStringLiteral("line-2"),
                      three = QStringLiteral("线 3"), four = QStringLiteral("line-4");
        const QString noReply = QStringLiteral("COM3: read serial-baud: no reply within 324 ms");
        const QString readBack =
            QStringLiteral("COM4: can-baud was written as 115200 but reads back as 9600");
        struct Row {
            QString station;
            int minutesAgo;
            AttemptResult result;
            std::optional<QString> reason;
        };
        // Inside the period, line-1 has 16 Ok (4 here and 12 below), 1 failed and 1 already done,
        // a yield of 16/17 and 2 Ok in the last hour. line-2 has 1 Ok, 4 failed and 1 interrupted,
        // a yield of 0.2. 线 3 has a yield of 1, and line-4 has no yield. noReply is the reason
        // three times and readBack once, and one failure has no reason.
        const std::vector<Row> rows = {
            {one, 200, AttemptResult::Ok, {}},  // before the period
            {one, 170, AttemptResult::Ok, {}},
            {one, 150, AttemptResult::Failed, noReply},
            {one, 120, AttemptResult::Ok, {}},
            {one, 95, AttemptResult::AlreadyDone, {}},
            {one, 20, AttemptResult::Ok, {}},
            {one, 12, AttemptResult::Ok, {}},
            {two, 160, AttemptResult::Failed, readBack},
            {two, 140, AttemptResult::Failed, noReply},
            {two, 100, AttemptResult::Interrupted,
             QStringLiteral("COM5: read can-baud: interrupted")},
            {two, 80, AttemptResult::Ok, {}},
            {two, 15, AttemptResult::Failed, noReply},
            {two, 10, AttemptResult::Failed, std::nullopt},
            {three, 90, AttemptResult::AlreadyDone, {}},
            {three, 70, AttemptResult::Interrupted, {}},
            {three, 5, AttemptResult::Ok, {}},
            {four, 40, AttemptResult::AlreadyDone, {}},
            {four, 30, AttemptResult::Interrupted, {}},
        };
        // Enough further attempts that the last 20 are a part of the period.
        for (int i = 0; i < 12; ++i) {
            // The extras are 110 minutes back plus i·7 seconds, inside the period and before the
            // last hour. Newest first, the rows from 5 to 100 minutes back are 12 attempts, so the
            // 20 recent rows end with 8 of these extras, and the cut falls among them.
            record(attempt(one, 60 * 110 + i * 7, AttemptResult::Ok));
        }
        for (const Row& row : rows)
            record(attempt(row.station, row.minutesAgo * 60, row.result, row.reason));
    }

    // What the database holds for the period, read back through records/.
    LineFigures databaseFigures() {
        // The period has no end here: every attempt since since_ is read, and the last hour is
        // counted up to the current time, as on the page, whose period ends now.
        HistoryFilter filter;
        filter.since = since_;
        auto rows = writer_->history(filter);
        if (const Failure* why = failureIn(rows)) {
            ADD_FAILURE() << why->reason.toStdString();
            return {};
        }
        return figuresOf(std::get<std::vector<Attempt>>(rows), QDateTime::currentDateTimeUtc());
    }

    // Only the period's start is given, so the page ends its period at its own current time; the
    // language defaults to English.
    std::string linePage(const QString& language = QStringLiteral("en")) const {
        return url("/?since=" + percentEncoded(timeText(since_)).toStdString() +
                   "&lang=" + language.toStdString());
    }

    // The chart of attempts per hour read in one script: every element under it, each as its
    // name, its attributes in order of name and its children, blank text left out (the server's
    // line breaks); the scale's counts; and each bar's ok, failed and the count shown over it.
    QJsonObject readChart() {
        // One script, so the page's refresh cannot redraw the chart between two readings.
        // Attributes are sorted, so two drawings that differ only in attribute order still compare
        // equal.
        static const QString script = QStringLiteral(R"(
            const tree = node => [node.tagName,
                Array.from(node.attributes).map(a => a.name + '=' + a.value).sort(),
                Array.from(node.childNodes)
                    .filter(c => c.nodeType !== Node.TEXT_NODE || c.textContent.trim() !== '')
                    .map(c => c.nodeType === Node.TEXT_NODE ? c.textContent : tree(c))];
            const chart = document.getElementById('hours');
            return {
                tree: tree(chart),
                scale: Array.from(chart.querySelectorAll('.scale text')).map(t => t.textContent),
                bars: Array.from(chart.querySelectorAll('.bar')).map(bar => {
                    const count = bar.querySelector('text.count');
                    return [Number(bar.getAttribute('data-ok')),
                            Number(bar.getAttribute('data-failed')),
                            count ? count.textContent : null];
                })
            };)");
        // A failed script returns no object; this is reported with the browser's error, and the
        // empty object returned then fails the callers' checks.
        const QJsonValue chart = browser_->execute(script);
        EXPECT_TRUE(chart.isObject()) << browser_->lastError().toStdString();
        return chart.toObject();
    }

    // The chart says its figures: a scale of round counts from 0 evenly up to at least the
    // busiest hour, and over every bar that has attempts its count of ok and failed.
    static void expectChartSaysItsFigures(const QJsonObject& chart) {
        // A worked case: with the busiest hour at 5, a scale of 0, 2, 4, 6 passes (equal steps of
        // 2, 6 ≥ 5, 4 < 5). A scale of 0, 2, 4, 6, 8 fails, since its next-to-last mark, 6,
        // already reaches 5.
        std::vector<qint64> scale;
        for (const QJsonValue& count : chart[QStringLiteral("scale")].toArray()) {
            scale.push_back(count.toString().toLongLong());
        }
        // At least two marks, or there is no step to compare.
        ASSERT_GE(scale.size(), 2u);
        EXPECT_EQ(scale.front(), 0);
        for (std::size_t i = 1; i < scale.size(); ++i) {
            EXPECT_EQ(scale[i] - scale[i - 1], scale[1]) << "the scale's steps differ";
        }
        qint64 busiest = 0;
        for (const QJsonValue& bar : chart[QStringLiteral("bars")].toArray()) {
            // A bar's data-ok and data-failed must add up to the count printed over the bar; an
            // hour with neither has no count element, which the script gives as null.
            const qint64 total = bar[0].toInteger() + bar[1].toInteger();
            busiest = std::max(busiest, total);
            if (total > 0) {
                EXPECT_EQ(bar[2].toString(), QString::number(total));
            } else {
                EXPECT_TRUE(bar[2].isNull()) << "an empty hour shows a count";
            }
        }
        EXPECT_GT(busiest, 0);
        EXPECT_GE(scale.back(), busiest);
        EXPECT_LT(scale[scale.size() - 2], busiest) << "the scale goes a step beyond the bars";
    }

    // The text of the first element the selector finds (inside `within`), or nothing.
    std::optional<QString> textOf(const QString& css, const QString& within = {}) {
        // Null when the selector finds nothing; otherwise the text as the browser gives it.
        const auto element = browser_->find(css, within);
        if (!element) return std::nullopt;
        return browser_->text(*element);
    }

    // The line page's figures as its hooks show them, read in one script: the page's own refresh
    // rebuilds the tables every 5 s, and must not come between two of the readings.
    QJsonObject readLinePage() {
        // Counts are read from the shown text; the yield comes from its data-value attribute, not
        // from the shown text.
        static const QString script = QStringLiteral(R"(
            const shown = e => e ? e.innerText.trim() : null;
            const figures = within => {
                const field = name => within.querySelector(`[data-field="${name}"]`);
                const fields = {};
                for (const name of ['ok', 'already-done', 'failed', 'interrupted', 'last-hour'])
                    fields[name] = shown(field(name));
                fields.yield = field('yield') ? field('yield').getAttribute('data-value') : null;
                return fields;
            };
            const rows = css => Array.from(document.querySelectorAll(css));
            return {
                stations: rows('#stations tbody tr').map(row => {
                    const last = row.querySelector('[data-field="last"] time');
                    return Object.assign(figures(row), {
                        station: row.getAttribute('data-station'),
                        text: row.innerText,
                        'last-time': last ? last.getAttribute('datetime') : null,
                        'last-text': shown(row.querySelector('[data-field="last"]'))});
                }),
                totals: figures(document.querySelector('#totals')),
                hours: rows('#hours [data-hour]').map(bar => [bar.getAttribute('data-hour'),
                    bar.getAttribute('data-ok'), bar.getAttribute('data-failed')]),
                reasons: rows('#reasons tbody tr').map(row => [
                    shown(row.querySelector('[data-field="reason"]')),
                    shown(row.querySelector('[data-field="count"]'))]),
                recent: rows('#recent tbody tr').map(row => row.getAttribute('data-random-id'))
            };)");
        const QJsonValue page = browser_->execute(script);
        EXPECT_TRUE(page.isObject()) << browser_->lastError().toStdString();
        return page.toObject();
    }
    // A figure that is not a whole number, a missing field's null included, reads as -1; counts
    // are never negative, so it never matches one.
    static qint64 number(const QJsonValue& shown) {
        bool ok = false;
        const qint64 value = shown.toString().toLongLong(&ok);
        return ok ? value : -1;
    }
    static Counts countsOf(const QJsonObject& figures) {
        return {number(figures[QStringLiteral("ok")]),
                number(figures[QStringLiteral("already-done")]),
                number(figures[QStringLiteral("failed")]),
                number(figures[QStringLiteral("interrupted")])};
    }
    // A JSON null from the script reads as an empty string, as does a missing yield attribute;
    // both stand for no yield. Otherwise a yield such as line-2's 0.2 must match within 1e-9, and
    // text that is not a number fails the second check.
    static void expectYield(const std::optional<double>& expected, const QJsonObject& figures,
                            const std::string& where) {
        const QString value = figures[QStringLiteral("yield")].toString();
        if (!expected) {
            EXPECT_TRUE(value.isEmpty() || value == QStringLiteral("null"))
                << where << ": yield " << value.toStdString();
            return;
        }
        bool ok = false;
        EXPECT_NEAR(value.toDouble(&ok), *expected, 1e-9) << where;
        EXPECT_TRUE(ok) << where << ": yield '" << value.toStdString() << "'";
    }
    // Keyed by the row's data-station attribute, the name as stored rather than as shown.
    static std::map<QString, QJsonObject> stationsOf(const QJsonObject& page) {
        std::map<QString, QJsonObject> stations;
        for (const QJsonValue& row : page[QStringLiteral("stations")].toArray()) {
            stations[row[QStringLiteral("station")].toString()] = row.toObject();
        }
        return stations;
    }
    // Reads the whole page on each call, so it can be polled inside waitUntil; -1 when the station
    // has no row.
    qint64 okOnPage(const QString& station) {
        const auto stations = stationsOf(readLinePage());
        const auto row = stations.find(station);
        return row == stations.end() ? -1 : number(row->second[QStringLiteral("ok")]);
    }

    // Every figure of the line's page against the database's.
    void expectLinePageShows(const LineFigures& expected) {
        const QJsonObject page = readLinePage();
        const std::map<QString, QJsonObject> rows = stationsOf(page);
        // The same number of stations on both sides; with every expected station then found, the
        // page holds no extra one.
        ASSERT_EQ(rows.size(), expected.stations.size());
        for (const auto& [name, station] : expected.stations) {
            const std::string where = "station " + name.toStdString();
            ASSERT_TRUE(rows.count(name)) << where << " is not on the page";
            const QJsonObject& row = rows.at(name);
            EXPECT_EQ(countsOf(row), station.counts) << where;
            expectYield(yieldOf(station.counts), row, where);
            EXPECT_EQ(number(row[QStringLiteral("last-hour")]), station.okLastHour) << where;
            EXPECT_EQ(QDateTime::fromString(row[QStringLiteral("last-time")].toString(),
                                            Qt::ISODateWithMs),
                      station.last)
                << where;
            // Shown in the board's time zone, whether the board wrote it or the page's script
            // (in a browser whose own zone is another) rewrote it.
            EXPECT_EQ(row[QStringLiteral("last-text")].toString(),
                      station.last.toTimeZone(QTimeZone(kZone))
                          .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                << where;
        }
        const QJsonObject totals = page[QStringLiteral("totals")].toObject();
        EXPECT_EQ(countsOf(totals), expected.totals);
        expectYield(yieldOf(expected.totals), totals, "totals");

        // Hours with neither Ok nor failed are skipped, as figuresOf never makes an entry for
        // them: an hour holding only already-done or interrupted attempts has none.
        std::map<QDateTime, std::pair<qint64, qint64>> hours;
        for (const QJsonValue& bar : page[QStringLiteral("hours")].toArray()) {
            const qint64 ok = number(bar[1]);
            const qint64 failed = number(bar[2]);
            if (ok == 0 && failed == 0) continue;
            hours[QDateTime::fromString(bar[0].toString(), Qt::ISODate)] = {ok, failed};
        }
        EXPECT_EQ(hours, expected.hours);

        std::map<QString, qint64> reasons;
        // Starting at the largest qint64, the first row always passes; equal counts may follow
        // each other in either order.
        qint64 previous = std::numeric_limits<qint64>::max();
        for (const QJsonValue& row : page[QStringLiteral("reasons")].toArray()) {
            const qint64 count = number(row[1]);
            EXPECT_LE(count, previous) << "reasons are not most frequent first";
            previous = count;
            reasons[row[0].toString()] = count;
        }
        // The sizes include the failure without a reason, whose row text is in the page's language
        // and so is not compared by name.
        EXPECT_EQ(reasons.size(), expected.reasons.size());
        for (const auto& [reason, count] : expected.reasons) {
            if (reason.isEmpty()) continue;  // shown in words of the page's language
            EXPECT_EQ(reasons[reason], count) << reason.toStdString();
        }

        // The recent table's data-random-id values, in order, against the ids of the newest
        // kRecentRows attempts written in decimal.
        QStringList recent;
        for (const QJsonValue& id : page[QStringLiteral("recent")].toArray()) {
            recent << id.toString();
        }
        QStringList expectedRecent;
        for (const Attempt& a : expected.recent) expectedRecent << QString::number(*a.randomId);
        EXPECT_EQ(recent, expectedRecent);
    }

    // BoardOutageTest derives from this fixture, so the same variables serve it, and its suite
    // sets them up and releases them in turn.
    static inline std::unique_ptr<HeadlessChromium> browser_;
    static inline std::unique_ptr<PostgresServer> postgres_;
    QTemporaryDir folder_;
    QString file_;
    std::string writerAddress_;
    std::string boardAddress_;
    std::unique_ptr<RecordsDatabase> writer_;
    std::unique_ptr<BoardProcess> board_;
    QDateTime now_;
    QDateTime since_;
    // Starts at 1000 in every test, since googletest makes a fixture for each one.
    int nextId_ = 1000;
};

// Empty when the file cannot be opened, so an unreadable file never matches a real hash.
QByteArray sha256Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

TEST_P(BoardBrowserTest, TheLinePageShowsTheDatabasesFigures) {
    recordShift();
    const LineFigures expected = databaseFigures();
    // More than two stations, so a database read that came back empty cannot pass against an empty
    // page.
    ASSERT_GT(expected.stations.size(), 2u);
    // The writer closed, an SQLite file's bytes are final: the board must leave them so.
    writer_.reset();
    // With PostgreSQL file_ is empty; before stays empty and the check at the end is skipped.
    const QByteArray before = file_.isEmpty() ? QByteArray() : sha256Of(file_);
    startBoard();
    ASSERT_TRUE(browser_->open(linePage())) << browser_->lastError().toStdString();
    expectLinePageShows(expected);
    // When the figures were read, at the top of the first card; the notices right under the
    // header, none of them shown.
    EXPECT_NE(textOf(QStringLiteral("#period > .card-head #updated")).value_or(QString()),
              QString());
    EXPECT_TRUE(browser_->find(QStringLiteral("header + #notices > #db-status")));
    EXPECT_TRUE(browser_->find(QStringLiteral("#notices > #board-status")));
    EXPECT_EQ(textOf(QStringLiteral("#notices")).value_or(QString()), QString());
    if (!file_.isEmpty()) {
        EXPECT_EQ(sha256Of(file_), before) << "the board changed the file";
    }
}

TEST_P(BoardBrowserTest, ANewAttemptAppearsWithoutAReload) {
    recordShift();
    startBoard();
    ASSERT_TRUE(browser_->open(linePage())) << browser_->lastError().toStdString();
    const QString station = QStringLiteral("line-2");
    // After recordShift, line-2 shows 1 Ok.
    const qint64 ok = okOnPage(station);
    ASSERT_GE(ok, 0);
    // A reload would lose this.
    browser_->execute(QStringLiteral("window.zarvelMarker = 14972;"));
    const QString updated = textOf(QStringLiteral("#updated")).value_or(QString());

    // The new attempt is stamped with the moment of recording, newer than now_ and every other
    // attempt, so it heads the recent table.
    Attempt fresh = attempt(station, 0, AttemptResult::Ok);
    fresh.time = QDateTime::currentDateTimeUtc();
    record(fresh);
    // Polls until line-2 shows one Ok more; the marker check below shows that the page changed
    // without a reload.
    EXPECT_TRUE(HeadlessChromium::waitUntil([&] { return okOnPage(station) == ok + 1; }))
        << "the page still shows " << okOnPage(station) << " ok for " << station.toStdString();
    EXPECT_EQ(browser_->execute(QStringLiteral("return window.zarvelMarker;")).toInt(), 14972)
        << "the page was reloaded";
    EXPECT_NE(textOf(QStringLiteral("#updated")), updated) << "#updated did not change";
    // The database is read again, so the new attempt is among the expected figures and the recent
    // table has moved by one row.
    expectLinePageShows(databaseFigures());
}

TEST_P(BoardBrowserTest, TheScriptRedrawsTheChartAsTheServerDrewIt) {
    recordShift();
    startBoard();
    // The period's end given, so that the refresh asks for the same hours whatever the clock.
    const QDateTime until = now_.addSecs(3600);
    ASSERT_TRUE(
        browser_->open(url("/?since=" + percentEncoded(timeText(since_)).toStdString() +
                           "&until=" + percentEncoded(timeText(until)).toStdString() + "&lang=zh")))
        << browser_->lastError().toStdString();
    // The chart as the server's HTML drew it, before any refresh.
    const QJsonObject drawn = readChart();
    expectChartSaysItsFigures(drawn);

    // #updated changes after the script has redrawn the chart.
    const QString updated = textOf(QStringLiteral("#updated")).value_or(QString());
    // #updated changing shows the script has redrawn; the redrawn tree must then equal the
    // server's, element for element.
    ASSERT_TRUE(HeadlessChromium::waitUntil(
        [&] { return textOf(QStringLiteral("#updated")).value_or(updated) != updated; }));
    const QJsonObject redrawn = readChart();
    EXPECT_EQ(redrawn[QStringLiteral("tree")], drawn[QStringLiteral("tree")])
        << "server: "
        << QJsonDocument(drawn[QStringLiteral("tree")].toArray()).toJson().toStdString()
        << "\nscript: "
        << QJsonDocument(redrawn[QStringLiteral("tree")].toArray()).toJson().toStdString();
    expectChartSaysItsFigures(redrawn);
}

TEST_P(BoardBrowserTest, OnANarrowWindowOnlyReasonsWrap) {
    recordShift();
    startBoard();
    // The default size, to restore afterwards; at 560 wide at least one reason must wrap, as
    // checked at the end.
    const HeadlessChromium::Options normal;
    ASSERT_TRUE(browser_->setWindowSize(560, normal.height));
    ASSERT_TRUE(browser_->open(linePage())) << browser_->lastError().toStdString();
    // Every cell of the line page's tables whose text takes more than one line, reasons apart.
    static const QString script = QStringLiteral(R"(
        const lines = cell => {
            const range = document.createRange();
            range.selectNodeContents(cell);
            return new Set(Array.from(range.getClientRects()).map(r => Math.round(r.top))).size;
        };
        const isReason = cell => cell.matches('.reason, [data-field="reason"]');
        const cells = Array.from(document.querySelectorAll('#line td'));
        return {
            wrapped: cells.filter(c => !isReason(c) && lines(c) > 1).map(c => c.innerText),
            wrappedReasons: cells.filter(c => isReason(c) && lines(c) > 1).length
        };)");
    // A cell's lines are counted as the distinct rounded tops of its text's boxes. The size is
    // restored before the checks, so a failed check still leaves the shared browser at its usual
    // size.
    const QJsonObject page = browser_->execute(script).toObject();
    browser_->setWindowSize(normal.width, normal.height);
    const QJsonArray wrapped = page[QStringLiteral("wrapped")].toArray();
    EXPECT_TRUE(wrapped.isEmpty())
        << "on more than one line: " << QJsonDocument(wrapped).toJson().toStdString();
    EXPECT_GT(page[QStringLiteral("wrappedReasons")].toInt(), 0)
        << "the window is wide enough for every reason: the test shows nothing";
}

TEST_P(BoardBrowserTest, TheModulePageShowsItsAttemptsAndTheChangedSettings) {
    const std::uint16_t id = 0x3A7C;
    // One module, three attempts: failed, then ok, then already done, all under the same id set
    // below.
    Attempt failed =
        attempt(QStringLiteral("line-1"), 3000, AttemptResult::Failed,
                QStringLiteral("COM3: can-baud was written as 115200 but reads back as 9600"));
    Attempt ok = attempt(QStringLiteral("line-2"), 2000, AttemptResult::Ok);
    ok.after =
        QJsonObject{{"serial-baud", 115200}, {"serial-parity", "none"}, {"can-baud", 115200}};
    Attempt done = attempt(QStringLiteral("line-2"), 1000, AttemptResult::AlreadyDone);
    done.before = done.after = ok.after;
    for (Attempt* a : {&failed, &ok, &done}) {
        a->randomId = id;
        record(*a);
    }
    record(attempt(QStringLiteral("line-1"), 500, AttemptResult::Ok));  // another module
    startBoard();
    ASSERT_TRUE(browser_->open(linePage())) << browser_->lastError().toStdString();

    // The search box on the line's page leads there, the ID typed as `get` prints it in hex.
    const auto box = browser_->find(QStringLiteral("form#module-search input[name='id']"));
    ASSERT_TRUE(box) << browser_->lastError().toStdString();
    ASSERT_TRUE(browser_->type(*box, QStringLiteral("0x3a7c\uE007")));  // Enter submits
    ASSERT_TRUE(HeadlessChromium::waitUntil([&] {
        return browser_->currentUrl().contains(QStringLiteral("/modules/"));
    })) << browser_->currentUrl().toStdString();

    // What it holds now: the settings after its last passing attempt, and since when.
    const auto holds = browser_->find(QStringLiteral("#holds"));
    ASSERT_TRUE(holds);
    // Both ok and done end on ok.after. Each value only has to appear within the shown text.
    for (auto it = ok.after->begin(); it != ok.after->end(); ++it) {
        const auto value = textOf(QStringLiteral("[data-setting='%1']").arg(it.key()), *holds);
        ASSERT_TRUE(value) << it.key().toStdString() << " is not among what it holds";
        EXPECT_TRUE(value->contains(it.value().toVariant().toString())) << value->toStdString();
    }
    // Every attempt, newest first, each with its changed settings marked and no other.
    const QStringList rows = browser_->findAll(QStringLiteral("#attempts tbody tr.attempt"));
    ASSERT_EQ(rows.size(), 3);
    // Newest first. done changes nothing (before equals after). ok changes serial-baud and
    // can-baud from 9600 to 115200. failed changes nothing (it ends on kFactory, as it began).
    const std::vector<const Attempt*> newestFirst = {&done, &ok, &failed};
    for (int i = 0; i < rows.size(); ++i) {
        const Attempt& a = *newestFirst[std::size_t(i)];
        QStringList changed, expected;
        for (const QString& setting :
             browser_->findAll(QStringLiteral("[data-setting].changed"), rows[i])) {
            changed
                << browser_->attribute(setting, QStringLiteral("data-setting")).value_or(QString());
        }
        for (auto it = a.after->begin(); it != a.after->end(); ++it) {
            if (a.before->value(it.key()) != it.value()) expected << it.key();
        }
        // A setting marked in more than one element of a row counts once; both lists are sorted,
        // so the order on the page does not matter.
        changed.removeDuplicates();
        changed.sort();
        expected.sort();
        EXPECT_EQ(changed, expected)
            << "attempt " << i << " (" << resultWord(a.result).toStdString() << ")";
    }
}

TEST_P(BoardBrowserTest, TheLanguageSwitchTurnsThePageIntoChineseAndBack) {
    recordShift();
    startBoard();
    ASSERT_TRUE(browser_->open(linePage())) << browser_->lastError().toStdString();
    auto language = [&] {
        return browser_->execute(QStringLiteral("return document.documentElement.lang;"))
            .toString();
    };
    ASSERT_EQ(language(), QStringLiteral("en"));
    const QString english = textOf(QStringLiteral("#totals")).value_or(QString());
    // The totals' counts are kept to show that the switch keeps the same period.
    const Counts totals = countsOf(readLinePage()[QStringLiteral("totals")].toObject());

    const auto toChinese = browser_->find(QStringLiteral("#lang a[hreflang='zh']"));
    ASSERT_TRUE(toChinese);
    ASSERT_TRUE(browser_->click(*toChinese));
    ASSERT_TRUE(HeadlessChromium::waitUntil([&] { return language() == QStringLiteral("zh-CN"); }));
    EXPECT_NE(textOf(QStringLiteral("#totals")), english) << "the totals' words did not change";
    EXPECT_EQ(countsOf(readLinePage()[QStringLiteral("totals")].toObject()), totals)
        << "the switch lost the period";

    const auto toEnglish = browser_->find(QStringLiteral("#lang a[hreflang='en']"));
    ASSERT_TRUE(toEnglish);
    ASSERT_TRUE(browser_->click(*toEnglish));
    ASSERT_TRUE(HeadlessChromium::waitUntil([&] { return language() == QStringLiteral("en"); }));
    EXPECT_EQ(textOf(QStringLiteral("#totals")), english);
}

// Without ?lang the browser's own languages choose: a browser set to Chinese gets the page in
// Chinese, one set to English in English.
TEST_P(BoardBrowserTest, TheBrowsersLanguageChoosesThePagesLanguage) {
    recordShift();
    startBoard();
    // A second browser for this test only, asking for Chinese first; the shared browser, with its
    // default options, must get English.
    HeadlessChromium chinese(HeadlessChromium::Options{.languages = QStringLiteral("zh-CN,zh")});
    ASSERT_EQ(chinese.problem(), "");
    const struct {
        HeadlessChromium* browser;
        QString expected;
    } cases[] = {{&chinese, QStringLiteral("zh-CN")}, {browser_.get(), QStringLiteral("en")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        ASSERT_TRUE(c.browser->open(url("/"))) << c.browser->lastError().toStdString();
        EXPECT_EQ(
            c.browser->execute(QStringLiteral("return document.documentElement.lang;")).toString(),
            c.expected);
    }
}

TEST_P(BoardBrowserTest, HostileTextFromTheRecordsIsShownAsTextAndRunsNothing) {
    // The station name, the reason, the port, the adapter and the profile each carry markup, so
    // every field the pages show is tried.
    const QString station = QStringLiteral("<img src=x onerror=alert(1)>");
    Attempt a =
        attempt(station, 600, AttemptResult::Failed,
                QStringLiteral("</td><img src=x onerror=alert(2)><script>alert(3)</script>"));
    a.port = QStringLiteral("\"><svg onload=alert(4)>");
    a.adapter = QStringLiteral("'><img src=x onerror=alert(5)>");
    a.profile = QStringLiteral("<script>alert(6)</script>");
    record(a);
    startBoard();
    // Elements the records' text would have made had it been taken for markup; the page's own
    // scripts never call alert.
    auto injected = [&] {
        return browser_
            ->execute(QStringLiteral(
                "return document.querySelectorAll(\"img[src='x'], svg[onload]\").length + "
                "Array.from(document.scripts).filter(s => "
                "s.textContent.includes('alert(')).length;"))
            .toInt();
    };
    // Checks both that no alert opened and that no element was made from the records' text. An
    // open alert is dismissed so the rest of the test can go on.
    auto expectNothingRan = [&](const std::string& where) {
        const auto alert = browser_->alertText();
        EXPECT_FALSE(alert) << where << ": an alert opened: " << alert->toStdString();
        if (alert) browser_->dismissAlert();
        EXPECT_EQ(injected(), 0) << where << ": the page holds elements made of the records' text";
    };

    ASSERT_TRUE(browser_->open(linePage())) << browser_->lastError().toStdString();
    expectNothingRan("the line's page");
    // The row carries the name as it is, and shows it.
    auto shownRow = [&] {
        const auto stations = stationsOf(readLinePage());
        const auto row = stations.find(station);
        return row == stations.end() ? QString() : row->second[QStringLiteral("text")].toString();
    };
    EXPECT_TRUE(shownRow().contains(station)) << shownRow().toStdString();
    // The page's own refresh writes the same text again.
    const QString updated = textOf(QStringLiteral("#updated")).value_or(QString());
    ASSERT_TRUE(HeadlessChromium::waitUntil(
        [&] { return textOf(QStringLiteral("#updated")).value_or(updated) != updated; }));
    expectNothingRan("the line's page after a refresh");
    EXPECT_TRUE(shownRow().contains(station)) << shownRow().toStdString();

    // The module's page is addressed by its random id in decimal.
    ASSERT_TRUE(browser_->open(url("/modules/" + std::to_string(*a.randomId))));
    expectNothingRan("the module's page");
    const QString moduleText = textOf(QStringLiteral("#attempts")).value_or(QString());
    // Each of the four texts must appear verbatim on the module's page.
    for (const QString& text : {a.port, a.adapter, a.profile, *a.reason}) {
        EXPECT_TRUE(moduleText.contains(text)) << text.toStdString();
    }
    ASSERT_TRUE(browser_->open(url("/attempts")));
    expectNothingRan("the attempts page");
    EXPECT_TRUE(textOf(QStringLiteral("#attempts")).value_or(QString()).contains(station));
}

// Every TEST_P above runs twice, once per engine.
INSTANTIATE_TEST_SUITE_P(Engines, BoardBrowserTest,
                         ::testing::Values(Engine::Sqlite, Engine::Postgresql));

// The database stopped under an open page, and started again on the same folder and port.
class BoardOutageTest : public BoardBrowserTest {};

// Only a PostgreSQL server can be stopped and started under the board, so this suite runs for that
// engine alone, with postgres_ set up by SetUp.
TEST_P(BoardOutageTest, TheDatabaseGoingAwayIsShownAndTheBoardRecoversWhenItIsBack) {
    recordShift();
    startBoard();
    ASSERT_TRUE(browser_->open(linePage())) << browser_->lastError().toStdString();
    ASSERT_EQ(health().status, 200);
    const QString station = QStringLiteral("line-1");
    const qint64 ok = okOnPage(station);

    // The writer is released before the server stops and is opened again after it starts.
    writer_.reset();
    ASSERT_TRUE(postgres_->stop()) << postgres_->problem();
    // While the database is gone, the page must say so and keep its last figures, and /healthz
    // must answer 503 with a reason.
    EXPECT_TRUE(HeadlessChromium::waitUntil([&] {
        return !textOf(QStringLiteral("#db-status")).value_or(QString()).isEmpty();
    })) << "the page does not say the database is gone";
    const testing::HttpResponse down = health();
    EXPECT_EQ(down.status, 503);
    EXPECT_FALSE(down.body.empty()) << "/healthz gives no reason";
    EXPECT_EQ(okOnPage(station), ok) << "the last figures went from the page";

    // Started again on the same folder and port, so writerAddress_ and the board's address still
    // reach it.
    ASSERT_TRUE(postgres_->start()) << postgres_->problem();
    auto reopened = RecordsDatabase::open(location(writerAddress_));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<RecordsDatabase>>(reopened));
    writer_ = std::move(std::get<std::unique_ptr<RecordsDatabase>>(reopened));
    Attempt fresh = attempt(station, 0, AttemptResult::Ok);
    fresh.time = QDateTime::currentDateTimeUtc();
    record(fresh);
    EXPECT_TRUE(HeadlessChromium::waitUntil([&] { return okOnPage(station) == ok + 1; }))
        << "the page did not recover";
    // Recovered: the notice is empty again, and /healthz answers 200 with "ok".
    EXPECT_EQ(textOf(QStringLiteral("#db-status")).value_or(QString()), QString());
    const testing::HttpResponse healthy = health();
    EXPECT_EQ(healthy.status, 200);
    EXPECT_EQ(healthy.body, "ok");
}

// The outage suite runs for PostgreSQL alone.
INSTANTIATE_TEST_SUITE_P(Postgresql, BoardOutageTest, ::testing::Values(Engine::Postgresql));

}  // namespace
}  // namespace zarvel::records
