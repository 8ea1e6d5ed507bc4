// zarvel-board as a client meets it: the program started on records written through records/,
// into an SQLite file and into a private PostgreSQL 15 server, and asked over real HTTP and HTTPS
// by the tests' own client. The SQLite file's bytes are the same after every test.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <chrono>
#include <csignal>
#include <thread>

#include "records/HistoryFormat.h"
#include "records/RecordsDatabase.h"
#include "tests/board/BoardProcess.h"
#include "tests/board/HttpClient.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/RecordsFailureText.h"

namespace zarvel::testing {
namespace {

using records::Attempt;
using records::AttemptResult;
using Clock = std::chrono::steady_clock;

// Fixes the year and month to December 2026 in UTC, so record times differ only by day and clock
// time; seconds and milliseconds default to zero.
QDateTime utc(int day, int hour, int minute, int second = 0, int ms = 0) {
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second, ms), QTimeZone::utc());
}

// Builds one attempt where port, adapter, profile, profile hash and duration never change, so
// records differ only in time, station, result, reason and random ID. A null reason leaves the
// field unset. randomId is narrowed to 16 bits, so callers keep it within 0–65535.
Attempt attempt(const QDateTime& time, const char* station, AttemptResult result,
                const char* reason = nullptr, int randomId = 100) {
    Attempt a;
    a.time = time;
    a.station = QString::fromUtf8(station);
    a.port = QStringLiteral("COM3");
    a.adapter = QStringLiteral("A10K1234");
    a.randomId = std::uint16_t(randomId);
    a.profile = QStringLiteral("line.profile");
    a.profileHash = records::profileHash("serial-baud=115200\n");
    a.result = result;
    if (reason) a.reason = QString::fromUtf8(reason);
    a.durationMs = 1830;
    return a;
}

// A station name that is markup. The page must show it escaped, while JSON and CSV carry it byte
// for byte.
const char kHostile[] = "<img src=x onerror=alert(1)>";

// A day of the line, 2026-12-14 UTC, and an attempt on each side of it.
std::vector<Attempt> lineOfTheDay() {
    // Both attempts carry random ID 14972, which is 0x3A7C, the ID the figures test asks
    // /api/modules for. The failed one comes first; the later successful one has before and after
    // settings, and its after settings are what the module is expected to hold.
    Attempt before = attempt(utc(14, 8, 30), "line-1", AttemptResult::Failed, "no reply", 14972);
    Attempt done = attempt(utc(14, 23, 30), "line-2", AttemptResult::Ok, nullptr, 14972);
    done.before = QJsonObject{{"serial-baud", 9600}, {"serial-parity", "none"}};
    done.after = QJsonObject{{"serial-baud", 115200}, {"serial-parity", "none"}};
    // Twelve attempts. The first, a millisecond before the 14th, and the last, exactly at the
    // 15th, fall outside kTheDay, so the period takes in its since and leaves out its until. The
    // figures test relies on indices 1 to 10 being the day's attempts and index 10 the newest.
    return {
        attempt(utc(13, 23, 59, 59, 999), "line-1", AttemptResult::Ok),
        attempt(utc(14, 8, 10), "line-1", AttemptResult::Ok),
        attempt(utc(14, 8, 20), "line-1", AttemptResult::Ok),
        before,
        attempt(utc(14, 9, 5), "line-1", AttemptResult::Ok),
        attempt(utc(14, 9, 10), "line-1", AttemptResult::AlreadyDone),
        attempt(utc(14, 10, 0), "line-2", AttemptResult::Failed, "verify: serial-baud"),
        attempt(utc(14, 10, 5), "line-2", AttemptResult::Failed, "verify: serial-baud"),
        attempt(utc(14, 10, 10), "line-2", AttemptResult::Interrupted, "unplugged"),
        attempt(utc(14, 11, 0), kHostile, AttemptResult::Failed, "=1+2"),
        done,
        attempt(utc(15, 0, 0), "line-1", AttemptResult::Ok),
    };
}

// Appended to paths as a query, after "?" or "&".
const std::string kTheDay = "since=2026-12-14T00:00Z&until=2026-12-15T00:00Z";

// Gives an empty object when there is no response or the body is not a JSON object. Lookups then
// return undefined values and the expectations fail instead of crashing.
QJsonObject jsonOf(const std::optional<HttpResponse>& response) {
    if (!response) return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(response->body)).object();
}

// Gives an empty array when the file cannot be opened; startOnSqlite refuses an empty hash, so the
// unchanged-file check cannot be turned off by accident.
QByteArray fileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The records of a test in a folder of their own that the user nobody may read.
class Records {
public:
    // The owner gets full access; group and others may read and enter the folder but not write in
    // it. A board run as another user can open the file but cannot create anything beside it.
    Records() {
        QFile::setPermissions(folder_.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther | QFile::ReadGroup |
                                                  QFile::ExeGroup);
    }
    // The file lives inside the temporary folder, which is removed with the object.
    QString path() const { return folder_.filePath(QStringLiteral("records.sqlite")); }
    std::string address() const { return "sqlite:" + path().toStdString(); }

    // Static, so it serves PostgreSQL addresses as well as the SQLite file. It parses the address,
    // opens the records and records every attempt in one call; an open failure's reason is printed
    // with the assertion.
    static void write(const std::string& address, const std::vector<Attempt>& attempts) {
        auto location = records::parseDatabaseLocation(QString::fromStdString(address));
        auto opened = records::RecordsDatabase::open(std::get<records::DatabaseLocation>(location));
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<records::RecordsDatabase>>(opened))
            << std::get<records::Failure>(opened).reason.toStdString();
        ASSERT_EQ(
            failureText(
                std::get<std::unique_ptr<records::RecordsDatabase>>(opened)->recordAll(attempts)),
            "");
    }

private:
    QTemporaryDir folder_;
};

// A board on an SQLite file, its bytes checked unchanged when the test ends; or on a database
// the test names.
class BoardTest : public ::testing::Test {
protected:
    // The board is stopped before the hash is compared, so anything it writes while shutting down
    // is caught. A clean SIGTERM must give exit status 0. An empty sqliteHash_ skips the file
    // check, either because the board ran on PostgreSQL or because the test cleared it.
    void TearDown() override {
        if (board_) {
            EXPECT_EQ(board_->stop(SIGTERM), 0) << board_->errors();
        }
        if (!sqliteHash_.isEmpty()) {
            EXPECT_EQ(fileHash(records_.path()), sqliteHash_) << "the board changed the file";
        }
    }

    // Writes the attempts into the SQLite file and starts the board on it.
    void startOnSqlite(const std::vector<Attempt>& attempts,
                       std::vector<std::string> arguments = {},
                       BoardProcess::Options options = {}) {
        Records::write(records_.address(), attempts);
        // Taken after the stations' writes and before the board starts, so only the board's own
        // changes can make the TearDown comparison fail.
        sqliteHash_ = fileHash(records_.path());
        ASSERT_FALSE(sqliteHash_.isEmpty());
        start(records_.address(), std::move(arguments), std::move(options));
    }

    void start(const std::string& address, std::vector<std::string> arguments = {},
               BoardProcess::Options options = {}) {
        // The caller's arguments go after these. Port 0 lets the system pick a free port, which is
        // read back only once the board reports it is listening.
        arguments.insert(arguments.begin(), {"--db", address, "--listen", "127.0.0.1:0"});
        board_ = std::make_unique<BoardProcess>(std::move(arguments), std::move(options));
        ASSERT_TRUE(board_->waitListening()) << board_->errors();
        port_ = board_->port();
    }

    // Plain HTTP to the started board's port, with optional extra header lines.
    std::optional<HttpResponse> get(const std::string& target, const std::string& headers = {}) {
        return httpGet(port_, target, headers);
    }

    Records records_;
    QByteArray sqliteHash_;
    std::unique_ptr<BoardProcess> board_;
    int port_ = 0;
};

// ---- refusals --------------------------------------------------------------------------------

TEST_F(BoardTest, BadRequestsAreRefusedWithTheirStatusAndOneLine) {
    // Each case below opens its own connection, so a refusal that closes its connection cannot
    // affect the next case.
    startOnSqlite(lineOfTheDay());
    // Built by appending: `"/" + std::string(...)` draws a -Wrestrict false positive from
    // GCC 12 at -O2.
    const std::string longTarget = std::string("/").append(8200, 'a');
    // 8200 bytes is just over the 8 KiB (8192-byte) limit; 40000 bytes is far past it, testing the
    // limit when the request cannot even be held in memory.
    const std::string hugeTarget = std::string("/").append(40000, 'a');
    const std::string longHeader = "X-Filler: " + std::string(8300, 'b') + "\r\n";
    const std::string hugeHeader = "X-Filler: " + std::string(40000, 'b') + "\r\n";
    // Each case names the method, target, extra header lines and body to send, and the expected
    // status.
    const struct {
        const char* name;
        std::string method, target, headers, body;
        int status;
    } cases[] = {
        {"unknown path", "GET", "/nope", "", "", 404},
        {"unknown API", "GET", "/api/nope", "", "", 404},
        {"page 0", "GET", "/api/attempts?page=0", "", "", 400},
        {"page not a number", "GET", "/attempts?page=two", "", "", 400},
        {"malformed time", "GET", "/api/attempts?since=yesterday", "", "", 400},
        {"until before since", "GET", "/api/summary?since=2026-12-14&until=2026-12-13", "", "",
         400},
        {"a period over 366 days", "GET", "/?since=2025-12-01&until=2026-12-14", "", "", 400},
        {"unknown result", "GET", "/api/attempts?result=maybe", "", "", 400},
        {"a name given twice", "GET", "/api/attempts?station=a&station=b", "", "", 400},
        {"malformed ID", "GET", "/modules/0x1FFFF", "", "", 400},
        {"malformed ID, API", "GET", "/api/modules/abc", "", "", 400},
        {"unknown ID", "GET", "/modules/65535", "", "", 404},
        {"unknown ID, API", "GET", "/api/modules/65535", "", "", 404},
        {"POST", "POST", "/", "", "a=1", 405},
        {"PUT", "PUT", "/api/summary", "", "x", 405},
        {"DELETE", "DELETE", "/attempts", "", "", 405},
        {"request line over 8 KiB", "GET", longTarget, "", "", 414},
        {"request line beyond the connection's memory", "GET", hugeTarget, "", "", 414},
        {"headers over 8 KiB", "GET", "/", longHeader, "", 431},
        {"headers beyond the connection's memory", "GET", "/", hugeHeader, "", 431},
    };
    for (const auto& c : cases) {
        HttpConnection connection(port_);
        connection.request(c.method, c.target, c.headers, c.body);
        const auto response = connection.response();
        ASSERT_TRUE(response) << c.name;
        EXPECT_EQ(response->status, c.status) << c.name << ": " << response->body;
        // Every 405 answer must list the methods the board serves.
        if (c.status == 405) {
            EXPECT_EQ(response->header("allow"), "GET, HEAD") << c.name;
        }
        // API targets must answer with a JSON object holding a non-empty "error". Other refusals
        // need a body; when it is plain text, its first newline must be its last byte, so it is
        // exactly one line. Non-API 404s other than /nope are not checked for a body.
        const bool api = c.target.rfind("/api/", 0) == 0;
        if (api) {
            EXPECT_FALSE(jsonOf(response).value("error").toString().isEmpty()) << c.name;
        } else if (c.status != 404 || c.target == "/nope") {
            // One line of text, saying why.
            const std::string& body = response->body;
            EXPECT_FALSE(body.empty()) << c.name;
            if (response->header("content-type").rfind("text/plain", 0) == 0) {
                EXPECT_EQ(body.find('\n'), body.size() - 1) << c.name << ": " << body;
            }
        }
    }
}

// A GET with a body, then a HEAD on the same connection. If the board read "hello" as the start of
// the next request, the second answer would not be a 200 with the JSON content type.
TEST_F(BoardTest, ABodyOnGetIsIgnoredAndTheConnectionServesOn) {
    startOnSqlite(lineOfTheDay());
    HttpConnection connection(port_);
    connection.request("GET", "/healthz", "", "hello");
    auto first = connection.response();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->body, "ok");
    connection.request("HEAD", "/api/summary?" + kTheDay);
    auto second = connection.response(true);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    EXPECT_EQ(second->header("content-type"), "application/json");
}

// ---- what it shows ---------------------------------------------------------------------------

TEST_F(BoardTest, HostileTextIsShownAsTextEverywhere) {
    startOnSqlite(lineOfTheDay());
    const auto page = get("/?" + kTheDay);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // The raw markup must not appear anywhere on the page; only its HTML-escaped form may.
    EXPECT_EQ(page->body.find(kHostile), std::string::npos);
    EXPECT_NE(page->body.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    // Scripts are limited to the board's own origin, and the page links to no absolute http or
    // https address.
    EXPECT_NE(page->header("content-security-policy").find("script-src 'self'"), std::string::npos);
    EXPECT_EQ(page->body.find("http://"), std::string::npos) << "nothing from elsewhere";
    EXPECT_EQ(page->body.find("https://"), std::string::npos) << "nothing from elsewhere";

    // JSON carries the name unescaped, so it is compared with the raw text.
    const QJsonObject summary = jsonOf(get("/api/summary?" + kTheDay));
    bool found = false;
    for (const QJsonValue& s : summary.value("stations").toArray()) {
        found = found || s.toObject().value("station").toString() == QLatin1String(kHostile);
    }
    EXPECT_TRUE(found);

    // The station query is the percent-encoded form of kHostile. The CSV row carries the raw name
    // between commas. The reason "=1+2" is expected with a leading apostrophe, so a spreadsheet
    // shows it as text instead of working it out as a formula.
    const auto csv = get("/attempts.csv?station=%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E");
    ASSERT_TRUE(csv);
    EXPECT_NE(csv->body.find(",<img src=x onerror=alert(1)>,COM3,"), std::string::npos);
    EXPECT_NE(csv->body.find(",failed,'=1+2,"), std::string::npos) << csv->body;
}

// The figures against what the stations wrote, on both engines, in a time zone half an hour off
// whole hours (Asia/Kolkata, +05:30), whose local hours start at :30 UTC.
class BoardFiguresTest : public BoardTest, public ::testing::WithParamInterface<records::Engine> {
protected:
    // One PostgreSQL server is shared by the whole suite. It is created by the first PostgreSQL
    // case and removed after the last case has run.
    static void TearDownTestSuite() { server_.reset(); }

    void startWith(const std::vector<Attempt>& attempts) {
        // Sets only the board's time zone, through its environment; the records themselves stay in
        // UTC.
        const BoardProcess::Options kolkata{{"TZ=Asia/Kolkata"}};
        if (GetParam() == records::Engine::Sqlite) {
            startOnSqlite(attempts, {}, kolkata);
            return;
        }
        if (!server_) server_ = std::make_unique<PostgresServer>();
        // Skips the test when the PostgreSQL binaries are missing; any other problem fails it.
        if (server_->binariesMissing()) GTEST_SKIP() << server_->problem();
        ASSERT_EQ(server_->problem(), "");
        // Counts across the suite, so each test gets a database of its own: board_1, board_2 and
        // so on.
        static int databases = 0;
        const std::string address = server_->createDatabase("board_" + std::to_string(++databases));
        ASSERT_NE(address, "") << server_->problem();
        Records::write(address, attempts);
        start(address, {}, kolkata);
    }

    static inline std::unique_ptr<PostgresServer> server_;
};

TEST_P(BoardFiguresTest, TheApiCountsWhatTheStationsWrote) {
    startWith(lineOfTheDay());
    const QJsonObject summary = jsonOf(get("/api/summary?" + kTheDay));
    EXPECT_EQ(summary.value("since").toString(), "2026-12-14T00:00:00.000Z");
    EXPECT_EQ(summary.value("until").toString(), "2026-12-15T00:00:00.000Z");

    // Yield is ok divided by ok plus failed, leaving out already-done and interrupted. line-1
    // gives 3/(3+1) = 0.75, line-2 gives 1/(1+2), and the hostile station gives 0/1 = 0.
    const struct {
        const char* station;
        int ok, alreadyDone, failed, interrupted, lastHour;
        const char* last;
        double yield;  // -1: null
    } stations[] = {
        {kHostile, 0, 0, 1, 0, 0, "2026-12-14T11:00:00.000Z", 0.0},
        {"line-1", 3, 1, 1, 0, 0, "2026-12-14T09:10:00.000Z", 0.75},
        {"line-2", 1, 0, 2, 1, 1, "2026-12-14T23:30:00.000Z", 1.0 / 3.0},
    };
    // Compared by index, so the order matters. The expected order is ascending by station name,
    // since '<' sorts before 'l'.
    const QJsonArray got = summary.value("stations").toArray();
    ASSERT_EQ(got.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject s = got[i].toObject();
        const auto& want = stations[i];
        EXPECT_EQ(s.value("station").toString().toStdString(), want.station);
        EXPECT_EQ(s.value("ok").toInt(), want.ok) << want.station;
        EXPECT_EQ(s.value("already-done").toInt(), want.alreadyDone) << want.station;
        EXPECT_EQ(s.value("failed").toInt(), want.failed) << want.station;
        EXPECT_EQ(s.value("interrupted").toInt(), want.interrupted) << want.station;
        // Only line-2 has an attempt in the period's final hour, 23:00–24:00 UTC: its success at
        // 23:30.
        EXPECT_EQ(s.value("last-hour").toInt(), want.lastHour) << want.station;
        EXPECT_EQ(s.value("last").toString().toStdString(), want.last) << want.station;
        EXPECT_DOUBLE_EQ(s.value("yield").toDouble(), want.yield) << want.station;
    }
    const QJsonObject totals = summary.value("totals").toObject();
    EXPECT_EQ(totals.value("ok").toInt(), 4);
    EXPECT_EQ(totals.value("already-done").toInt(), 1);
    EXPECT_EQ(totals.value("failed").toInt(), 4);
    EXPECT_EQ(totals.value("interrupted").toInt(), 1);
    // Over the whole day: 4 ok and 4 failed give 4/8 = 0.5.
    EXPECT_DOUBLE_EQ(totals.value("yield").toDouble(), 0.5);

    // Every local hour the day touches, from 05:00 local (23:30 UTC the day before) on.
    const QJsonArray hours = summary.value("hours").toArray();
    // The period is 05:30 local on the 14th to 05:30 local on the 15th. It touches local hours
    // from 05:00 on the 14th to 05:00 on the 15th, and each starts at :30 UTC. That makes 25
    // buckets, from 23:30Z on the 13th to 23:30Z on the 14th.
    ASSERT_EQ(hours.size(), 25);
    EXPECT_EQ(hours.first().toObject().value("hour").toString(), "2026-12-13T23:30:00.000Z");
    int ok = 0, failed = 0;
    for (const QJsonValue& h : hours) {
        ok += h.toObject().value("ok").toInt();
        failed += h.toObject().value("failed").toInt();
        // The bucket 07:30–08:30 UTC holds the successes at 08:10 and 08:20; the failure at 08:30
        // opens the next bucket.
        if (h.toObject().value("hour").toString() == QLatin1String("2026-12-14T07:30:00.000Z")) {
            EXPECT_EQ(h.toObject().value("ok").toInt(), 2);  // 08:10 and 08:20 UTC
            EXPECT_EQ(h.toObject().value("failed").toInt(), 0);
        }
        if (h.toObject().value("hour").toString() == QLatin1String("2026-12-14T08:30:00.000Z")) {
            EXPECT_EQ(h.toObject().value("ok").toInt(), 1);      // 09:05
            EXPECT_EQ(h.toObject().value("failed").toInt(), 1);  // 08:30
        }
    }
    // Across all buckets, ok and failed add up to the totals; the already-done and interrupted
    // attempts fall in neither count.
    EXPECT_EQ(ok, 4);
    EXPECT_EQ(failed, 4);

    QStringList reasons;
    for (const QJsonValue& r : summary.value("reasons").toArray()) {
        reasons << QStringLiteral("%1=%2").arg(
            r.toObject().value("reason").toString(),
            QString::number(r.toObject().value("count").toInt()));
    }
    // Only failed attempts give reasons, so the interrupted attempt's "unplugged" is absent.
    // Reasons come with their counts, highest count first.
    EXPECT_EQ(reasons.join(" | ").toStdString(), "verify: serial-baud=2 | =1+2=1 | no reply=1");
    // All ten attempts inside the day.
    EXPECT_EQ(summary.value("recent").toArray().size(), 10);

    // With no period, every record counts. line-1 has 7 records across all three days. The day
    // holds 4 failures. Page 2 of a one-page list is answered with no attempts rather than
    // refused. A station with no attempts gives 0 pages but still reports page 1.
    const struct {
        std::string query;
        int total, pages, page, listed;
    } lists[] = {
        {"", 12, 1, 1, 12},
        {"?station=line-1", 7, 1, 1, 7},
        {"?result=failed&" + kTheDay, 4, 1, 1, 4},
        {"?page=2", 12, 1, 2, 0},
        {"?station=line-9", 0, 0, 1, 0},
    };
    for (const auto& l : lists) {
        const QJsonObject list = jsonOf(get("/api/attempts" + l.query));
        EXPECT_EQ(list.value("total").toInt(), l.total) << l.query;
        EXPECT_EQ(list.value("pages").toInt(), l.pages) << l.query;
        EXPECT_EQ(list.value("page").toInt(), l.page) << l.query;
        EXPECT_EQ(list.value("attempts").toArray().size(), l.listed) << l.query;
    }
    // The first listed attempt for line-2 is index 10, its newest, so lists run newest first and
    // use the same JSON form as attemptJson.
    EXPECT_EQ(jsonOf(get("/api/attempts?station=line-2")).value("attempts").toArray().first(),
              records::attemptJson(lineOfTheDay()[10]));

    // 0x3A7C is 14972. The module's "since" is the time of its successful attempt, its "holds" is
    // that attempt's after settings, and both attempts with the ID are listed.
    const QJsonObject module = jsonOf(get("/api/modules/0x3A7C"));
    EXPECT_EQ(module.value("random-id").toInt(), 14972);
    EXPECT_EQ(module.value("since").toString(), "2026-12-14T23:30:00.000Z");
    EXPECT_EQ(module.value("holds").toObject(),
              (QJsonObject{{"serial-baud", 115200}, {"serial-parity", "none"}}));
    EXPECT_EQ(module.value("attempts").toArray().size(), 2);

    // The downloads: the whole selection as `history --csv` and `--json` print it.
    std::string csv = records::historyCsvHeader().toStdString() + "\n";
    std::string jsonLines;
    const std::vector<Attempt> written = lineOfTheDay();
    // Indices 10 down to 1 are the day's attempts, newest first. Each is written with the same row
    // and JSON functions the history command uses, one per line.
    for (int i = 10; i >= 1; --i) {
        csv += records::attemptCsvRow(written[i]).toStdString() + "\n";
        jsonLines += QJsonDocument(records::attemptJson(written[i]))
                         .toJson(QJsonDocument::Compact)
                         .toStdString() +
                     "\n";
    }
    const auto csvDownload = get("/attempts.csv?" + kTheDay);
    ASSERT_TRUE(csvDownload);
    EXPECT_EQ(csvDownload->body, csv);
    // The download is named attempts.csv in its Content-Disposition header.
    EXPECT_NE(csvDownload->header("content-disposition").find("attempts.csv"), std::string::npos);
    const auto jsonDownload = get("/attempts.json?" + kTheDay);
    ASSERT_TRUE(jsonDownload);
    EXPECT_EQ(jsonDownload->body, jsonLines);
}

INSTANTIATE_TEST_SUITE_P(Engines, BoardFiguresTest,
                         ::testing::Values(records::Engine::Sqlite, records::Engine::Postgresql),
                         [](const auto& info) {
                             // Gives each instance its engine's name as the test name's suffix.
                             return info.param == records::Engine::Sqlite ? "Sqlite" : "Postgresql";
                         });

// A download is read a chunk at a time up to its bound; a larger selection is refused.
TEST_F(BoardTest, DownloadsStreamTheirSelectionUpToTheBound) {
    // 100001 attempts, one a second from December 1. Every 40th (i = 0, 40, …, 100000) is on
    // line-1, which makes 2501; random IDs wrap with i % 65536.
    std::vector<Attempt> many;
    const QDateTime start = utc(1, 0, 0);
    for (int i = 0; i <= 100'000; ++i) {
        many.push_back(attempt(start.addSecs(i), i % 40 == 0 ? "line-1" : "line-2",
                               AttemptResult::Ok, nullptr, i % 65536));
    }
    startOnSqlite(many);
    // The full 100001-attempt selection is over the bound and is refused with 400, asking for a
    // shorter period. line-1's 2501 attempts fit within the bound.
    const auto refused = get("/attempts.csv");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_NE(refused->body.find("shorter period"), std::string::npos) << refused->body;

    const auto oneStation = get("/attempts.json?station=line-1");
    ASSERT_TRUE(oneStation);
    EXPECT_EQ(oneStation->status, 200);
    const std::string& body = oneStation->body;
    // The JSON download is one line per attempt, so 2501 newlines means every line-1 attempt was
    // sent.
    EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 2501);

    HttpConnection connection(port_);
    connection.request("HEAD", "/attempts.csv?station=line-1");
    const auto head = connection.response(true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    // A HEAD request gets the CSV content type, which announces a header row, without a body.
    EXPECT_EQ(head->header("content-type"), "text/csv; charset=utf-8; header=present");
}

// ---- authentication, over HTTPS --------------------------------------------------------------

// A certificate for 127.0.0.1 and its key, made with openssl in a folder of the test's own.
struct Certificate {
    QTemporaryDir folder;
    QString certificate() const { return folder.filePath(QStringLiteral("cert.pem")); }
    QString key() const { return folder.filePath(QStringLiteral("key.pem")); }

    bool make() {
        const int devNull = ::open("/dev/null", O_WRONLY);
        pid_t pid = child_process::spawnChild(
            "/usr/bin/openssl",
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", key().toStdString(), "-out", certificate().toStdString(), "-days", "2",
             "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
            devNull, devNull);
        ::close(devNull);
        int status = -1;
        if (pid > 0) waitpid(pid, &status, 0);
        // The key is made readable by others as well as its owner.
        QFile::setPermissions(key(), QFile::ReadOwner | QFile::ReadOther);
        return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // The certificate's PEM bytes, which the client is given as the certificate to trust. Empty
    // when the file cannot be read.
    QByteArray pem() const {
        QFile file(certificate());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// A users file with one user, its hash made by `zarvel-board --hash-password`.
std::string usersFile(const QTemporaryDir& folder, const std::string& name,
                      const std::string& password) {
    // The password is written with a trailing newline and handed to the board's --hash-password.
    const QString path = folder.filePath(QStringLiteral("users"));
    const QString passwordPath = folder.filePath(QStringLiteral("password"));
    QFile passwordFile(passwordPath);
    if (!passwordFile.open(QIODevice::WriteOnly)) return {};
    passwordFile.write(QByteArray::fromStdString(password + "\n"));
    passwordFile.close();
    QFile users(path);
    // Unbuffered, so the comment line and "name:" are in the file before the board writes the hash
    // through the same handle; with buffering they could land after it.
    if (!users.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return {};
    users.write(QByteArray::fromStdString("# the line's supervisors\n" + name + ":"));
    EXPECT_EQ(runBoard({"--hash-password"}, passwordPath.toStdString(), users.handle()), 0);
    return path.toStdString();
}

TEST_F(BoardTest, CredentialsAreAskedOverHttpsAndAWrongPasswordWaitsASecond) {
    Certificate certificate;
    ASSERT_TRUE(certificate.make());
    QTemporaryDir folder;
    const std::string users = usersFile(folder, "anna", "line 1 supervisor");
    startOnSqlite(lineOfTheDay(),
                  {"--users", users, "--tls-cert", certificate.certificate().toStdString(),
                   "--tls-key", certificate.key().toStdString()});
    const QByteArray ca = certificate.pem();

    // The certificate is passed as the one to trust; the health check is requested without
    // credentials.
    const auto health = httpGet(port_, "/healthz", {}, ca);
    ASSERT_TRUE(health) << "no HTTPS answer";
    EXPECT_EQ(health->status, 200) << "the health check asks for no credentials";

    // Every other path asks for credentials, static files included, with a Basic challenge.
    for (const char* target : {"/", "/api/summary", "/attempts.csv", "/static/board.css"}) {
        const auto asked = httpGet(port_, target, {}, ca);
        ASSERT_TRUE(asked) << target;
        EXPECT_EQ(asked->status, 401) << target;
        EXPECT_EQ(asked->header("www-authenticate").rfind("Basic realm=", 0), 0u) << target;
    }

    const auto good = basicAuthorization("anna", "line 1 supervisor");
    for (int i = 0; i < 2; ++i) {  // the second time, known good
        const auto page = httpGet(port_, "/api/summary?" + kTheDay, good, ca);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
    }

    // A wrong password is answered after about a second; another client is served meanwhile.
    for (const auto& wrong :
         {basicAuthorization("anna", "guess"), basicAuthorization("bob", "line 1 supervisor")}) {
        HttpConnection guesser(port_, ca);
        ASSERT_TRUE(guesser.connected());
        const auto asked = Clock::now();
        guesser.request("GET", "/", wrong);
        // Sent while the guesser is still waiting, so one delayed refusal must not hold up other
        // clients.
        const auto meanwhile = httpGet(port_, "/healthz", {}, ca);
        ASSERT_TRUE(meanwhile);
        EXPECT_EQ(meanwhile->status, 200);
        // A zero wait checks that the guesser still has nothing even after the other client was
        // answered.
        EXPECT_FALSE(guesser.somethingWithin(0)) << "answered before the other client";
        const auto refused = guesser.response();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 401);
        // 900 ms allows a margin below the one-second delay.
        EXPECT_GE(Clock::now() - asked, std::chrono::milliseconds(900));
    }

    // Plain HTTP on the HTTPS port gets no page.
    const auto plain = httpGet(port_, "/healthz");
    // Either no answer at all or anything but a 200.
    EXPECT_TRUE(!plain || plain->status != 200);
}

// ---- connections -----------------------------------------------------------------------------

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int connectTo(int port) {
    // SOCK_CLOEXEC keeps these sockets out of child processes the tests spawn. Returns -1 when the
    // connection fails.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether the server closed the connection within the bound.
bool closedWithin(int fd, int timeoutMs) {
    // Returns false on a timeout or a poll error. When the socket is readable, a recv of 0 or less
    // means the peer closed it; a received byte means it is still open. A zero timeout checks
    // without waiting.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char byte;
    return recv(fd, &byte, 1, 0) <= 0;
}

TEST_F(BoardTest, ThreeHundredConnectionsAtOnceAndTheExcessIsRefusedAtOnce) {
    startOnSqlite(lineOfTheDay());
    std::vector<int> connections;
    // connect succeeds even for connections the board then drops, since the kernel completes the
    // handshake before the board accepts.
    for (int i = 0; i < 300; ++i) {
        const int fd = connectTo(port_);
        ASSERT_GE(fd, 0) << i;
        connections.push_back(fd);
    }
    // The last 44 are closed at once: none waits in a queue.
    for (int i = 256; i < 300; ++i) EXPECT_TRUE(closedWithin(connections[i], 5000)) << i;
    // The first 256 stay open; they are checked with no wait, after the later ones have already
    // been seen closed.
    for (int i = 0; i < 256; ++i) EXPECT_FALSE(closedWithin(connections[i], 0)) << i;
    const int another = connectTo(port_);
    // While 256 are held, a fresh connection is dropped as well.
    EXPECT_TRUE(closedWithin(another, 5000));
    close(another);

    for (int fd : connections) close(fd);
    // Once they have gone the board serves as before (it sees them go as they close).
    std::optional<HttpResponse> served;
    // The board may take a moment to notice the closed sockets, so up to 50 tries are made, each
    // with a 2-second bound, until the health check returns 200.
    for (int attempt = 0; attempt < 50 && !(served && served->status == 200); ++attempt) {
        HttpConnection connection(port_);
        connection.request("GET", "/healthz");
        served = connection.response(false, 2000);
    }
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
}

// The real 30 s: a silent connection and one stalled in its request line are both closed, and
// neither holds up another client meanwhile.
TEST_F(BoardTest, AnIdleConnectionIsClosedAfterThirtySeconds) {
    startOnSqlite(lineOfTheDay());
    // silent only connects; stalled sends part of a request line and then nothing more.
    HttpConnection silent(port_);
    HttpConnection stalled(port_);
    ASSERT_TRUE(silent.connected());
    stalled.send("GET /api/sum");
    const auto opened = Clock::now();
    const auto other = get("/api/summary?" + kTheDay);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200);
    // 45 s covers the 30 s timeout with room to spare. stalled opened at about the same moment, so
    // 5 s more is enough for it.
    EXPECT_TRUE(silent.closedWithin(45'000));
    EXPECT_TRUE(stalled.closedWithin(5'000));
    // 25 s leaves a margin below 30 s, so a connection closed far too early still fails the test.
    EXPECT_GE(Clock::now() - opened, std::chrono::seconds(25)) << "closed long before 30 s";
}

// ---- the records' state ----------------------------------------------------------------------

TEST_F(BoardTest, APostgresqlServerThatGoesAwayIsReportedAndReachedAgain) {
    PostgresServer server;
    if (server.binariesMissing()) GTEST_SKIP() << server.problem();
    ASSERT_EQ(server.problem(), "");
    const std::string address = server.createDatabase("board_away");
    ASSERT_NE(address, "");
    Records::write(address, lineOfTheDay());
    start(address);
    // The board must be serving before the server is stopped, so the 503s below come from losing
    // the database.
    ASSERT_EQ(get("/healthz")->status, 200);

    ASSERT_TRUE(server.stop());
    const auto health = get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 503);
    EXPECT_NE(health->body.find("postgresql://"), std::string::npos) << health->body;
    const auto summary = get("/api/summary");
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->status, 503);
    EXPECT_FALSE(jsonOf(summary).value("error").toString().isEmpty());
    const auto page = get("/?lang=en");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 503);
    // While the records cannot be reached, the page still renders with a visible database-status
    // alert; once they come back it is present but hidden.
    EXPECT_NE(page->body.find("<p id=\"db-status\" role=\"alert\">"), std::string::npos);

    ASSERT_TRUE(server.start()) << server.problem();
    EXPECT_EQ(get("/healthz")->status, 200);
    EXPECT_EQ(get("/api/summary?" + kTheDay)->status, 200);
    const auto again = get("/?lang=en&" + kTheDay);
    EXPECT_NE(again->body.find("<p id=\"db-status\" role=\"alert\" hidden>"), std::string::npos);
}

// A board that may not write in the records' folder reads them all the same, makes nothing
// there, and sees a station's new attempts once the station has the file open.
TEST_F(BoardTest, AFolderTheBoardMayNotWriteToIsReadAsItIs) {
    // Only root can start the board as another user.
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the board as another user";
    startOnSqlite(lineOfTheDay(), {}, {.environment = {}, .asNobody = true});
    // The folder's file list is taken after the board has started and again after it has answered,
    // so any file it creates beside the records shows up as a difference.
    const QStringList before = QDir(QFileInfo(records_.path()).path()).entryList(QDir::Files);
    EXPECT_EQ(jsonOf(get("/api/attempts")).value("total").toInt(), 12);
    EXPECT_EQ(QDir(QFileInfo(records_.path()).path()).entryList(QDir::Files), before);

    // The test acts as a station with its own connection to the same file. The new line-3 attempt
    // must appear in the board's total without a restart.
    auto location = records::parseDatabaseLocation(QString::fromStdString(records_.address()));
    auto opened = records::RecordsDatabase::open(std::get<records::DatabaseLocation>(location));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<records::RecordsDatabase>>(opened));
    auto& station = *std::get<std::unique_ptr<records::RecordsDatabase>>(opened);
    ASSERT_EQ(failureText(station.record(attempt(utc(14, 12, 0), "line-3", AttemptResult::Ok))),
              "");
    EXPECT_EQ(jsonOf(get("/api/attempts")).value("total").toInt(), 13);
    sqliteHash_.clear();  // the station wrote: that is its to do
}

// ---- the command line ------------------------------------------------------------------------

TEST(BoardCommandLineTest, UnsafeListeningAndBadStartsAreRefusedWithTheirStatus) {
    // An empty users file, for the case where --users names no one.
    QTemporaryDir folder;
    const std::string users = folder.filePath(QStringLiteral("users")).toStdString();
    QFile(QString::fromStdString(users)).open(QIODevice::WriteOnly);
    const std::string missing = folder.filePath(QStringLiteral("missing.pem")).toStdString();
    // A socket bound to a system-chosen loopback port and left listening, so that port is surely
    // in use when the board tries it.
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string inUse = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    // Exit status 2 is for refused arguments and 1 for failures while starting. "says" is a piece
    // of the error text that must appear.
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* says;
    } cases[] = {
        {{"--listen", "0.0.0.0:0"}, 2, "missing: --users, --tls-cert, --tls-key"},
        {{"--listen", "[::]:0", "--users", users}, 2, "missing: --tls-cert, --tls-key"},
        {{"--listen", "0.0.0.0:0", "--tls-cert", missing, "--tls-key", missing},
         2,
         "missing: --users"},
        {{"--listen", "localhost:8470"}, 2, "not an IP address"},
        {{"--listen", "::1:8470"}, 2, "IPv6 in brackets"},
        {{"--listen", "127.0.0.1:70000"}, 2, "above 65535"},
        {{"--tls-cert", missing}, 2, "go together"},
        {{"--db", "postgresql://line:secret@db/records"}, 2, "password"},
        {{"--frobnicate"}, 2, "frobnicate"},
        {{"--listen", inUse}, 1, "cannot listen on"},
        {{"--listen", "127.0.0.1:0", "--tls-cert", missing, "--tls-key", missing},
         1,
         "cannot read the certificate"},
        {{"--listen", "127.0.0.1:0", "--users", users}, 1, "names no user"},
    };
    for (const auto& c : cases) {
        BoardProcess board(c.arguments);
        // Each case is labelled by its last argument.
        EXPECT_EQ(board.waitExit(), c.status) << c.arguments.back();
        EXPECT_NE(board.errors().find(c.says), std::string::npos) << board.errors();
    }
    close(taken);
}

TEST(BoardCommandLineTest, CtrlCEndsTheBoardCleanly) {
    Records records;
    Records::write(records.address(), lineOfTheDay());
    // An IPv6 loopback address in brackets; listening on loopback asks for no users or TLS.
    BoardProcess board({"--db", records.address(), "--listen", "[::1]:0"});
    ASSERT_TRUE(board.waitListening()) << board.errors();
    EXPECT_NE(board.errors().find("listening on http://[::1]:"), std::string::npos);
    // SIGINT, as Ctrl-C sends it, must end the board with status 0.
    EXPECT_EQ(board.stop(SIGINT), 0);
}

}  // namespace
}  // namespace zarvel::testing
