// The line's board on a month of a line: 1,000,000 attempts over the 30 days before now from 20
// stations, written through records/ into an SQLite file and into a private PostgreSQL 15 server
// (started here), and zarvel-board started on each. For each page and API, the median of the
// board's own time per request, as it reports it in its Server-Timing header (from the request's
// headers to its reply: queueing for a records thread, the queries, the rendering), SQLite and
// PostgreSQL side by side against the goal; the board's resident set after more than 1,000
// requests; and how long a new attempt takes to show on an open page, whose script asks
// /api/summary every 5 s.
//   bench_board [--hold]   (--hold: keep both databases until Enter, to look at their plans)
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimeZone>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <random>
#include <thread>

#include "bench/ResidentMemory.h"
#include "bench/SampleSettings.h"
#include "records/RecordsDatabase.h"
#include "tests/board/BoardProcess.h"
#include "tests/board/HttpClient.h"
#include "tests/support/PostgresServer.h"

using namespace zarvel;
using records::Attempt;
using records::AttemptResult;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kAttempts = 1'000'000;
constexpr int kStations = 20;
constexpr int kDays = 30;
// 100 transactions of 10,000 attempts each.
constexpr int kBatch = 10'000;
constexpr int kWarmUp = 20;
// The first kWarmUp requests of each kind are not timed; the next kSamples are.
constexpr int kSamples = 200;
constexpr double kResidentGoalMiB = 80;
constexpr double kFreshnessGoalSeconds = 6;
constexpr auto kPageRefresh = std::chrono::seconds(5);  // the line page's script

// Drawn at random only for failed attempts.
const char* const kReasons[] = {
    "no reply at 9600 8N1",   "verify: serial-baud read 9600, expected 115200",
    "exception reply 2",      "verify: can-baud read 125000, expected 250000",
    "the port went away",     "no reply after the restart",
    "CRC error in the reply", "verify: work-mode read transparent, expected modbus",
};

// A month of a line, the same every run.
class Month {
public:
    // The month ends at construction time, so the dates move with the clock while the rest of each
    // attempt repeats.
    Month() : start_(QDateTime::currentDateTimeUtc().addDays(-kDays)) {}

    // Each call draws from random_ in a fixed order (station, port, adapter, id, result, reason
    // only when failed, duration); adding or reordering a draw changes every later attempt.
    Attempt at(int n) {
        Attempt a;
        // Evenly spaced: 30 × 86,400,000 / 1,000,000 = 2,592 ms apart, so n = 500,000 falls 15
        // days in; the 64-bit product keeps n × 2,592,000,000 from overflowing.
        a.time = start_.addMSecs(qint64(n) * qint64(kDays) * 86'400'000 / kAttempts);
        a.station = QStringLiteral("station-%1")
                        .arg(int(random_() % kStations) + 1, 2, 10, QLatin1Char('0'));
        a.port = QStringLiteral("COM%1").arg(int(random_() % 8) + 1);
        a.adapter = QStringLiteral("A10K%1").arg(int(random_() % 10000), 4, 10, QLatin1Char('0'));
        a.randomId = std::uint16_t(random_() % 65536);
        a.profile = QStringLiteral("line.profile");
        a.profileHash = records::profileHash("serial-baud=115200\n");
        a.before = bench::sampleSettings(*a.randomId, 9600, 125000);
        a.after = bench::sampleSettings(*a.randomId);
        const unsigned roll = random_() % 1000;
        // Out of every 1,000 rolls: 940 Ok, 30 Failed, 20 AlreadyDone, 10 Interrupted.
        a.result = roll < 940   ? AttemptResult::Ok
                   : roll < 970 ? AttemptResult::Failed
                   : roll < 990 ? AttemptResult::AlreadyDone
                                : AttemptResult::Interrupted;
        if (a.result == AttemptResult::Failed) {
            a.reason = QString::fromLatin1(kReasons[random_() % std::size(kReasons)]);
        }
        a.durationMs = 1500 + qint64(random_() % 1500);
        return a;
    }

private:
    QDateTime start_;
    // Fixed seed, so every run and every Month yields the same sequence.
    std::mt19937 random_{20261214};
};

// Writes the month in transactions of kBatch attempts; the seconds it took, or -1.
double writeMonth(const records::DatabaseLocation& location) {
    // The time includes opening the database, not only the writes.
    const auto started = Clock::now();
    auto opened = records::RecordsDatabase::open(location);
    if (const records::Failure* why = failureIn(opened)) {
        std::fprintf(stderr, "%s\n", qPrintable(why->reason));
        return -1;
    }
    auto& database = *std::get<std::unique_ptr<records::RecordsDatabase>>(opened);
    Month month;
    std::vector<Attempt> batch;
    for (int n = 0; n < kAttempts; n += kBatch) {
        batch.clear();
        for (int i = n; i < n + kBatch; ++i) batch.push_back(month.at(i));
        // recordAll yields a failure only on error; the first failed batch abandons the load, and
        // measure then skips that engine.
        if (const records::MaybeFailure error = database.recordAll(batch)) {
            std::fprintf(stderr, "%s\n", qPrintable(error->reason));
            return -1;
        }
    }
    return std::chrono::duration<double>(Clock::now() - started).count();
}

// Reads the number after the first "dur=" in Server-Timing, e.g. "app;dur=3.7" gives 3.7; -1 when
// there is none.
double serverMs(const testing::HttpResponse& response) {
    const std::string timing = response.header("server-timing");
    const std::size_t at = timing.find("dur=");
    return at == std::string::npos ? -1 : std::stod(timing.substr(at + 4));
}

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    // nth_element on the copy; with an even count such as 200 it returns the element at index 100,
    // the upper of the two middle values, not their mean.
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

struct Request {
    std::string name;
    std::function<std::string(int)> target;  // the nth request's target
    // What the median is divided by in the table's /goal column.
    double goalMs;
};

// One engine's board: its medians, its resident set, its freshness.
struct Figures {
    // Set only after every request kind and the freshness trials have completed.
    bool ran = false;
    std::vector<double> medians;
    // Counts warm-ups too, so 7 kinds × 220 = 1,540 when all succeed, which is why the resident
    // set is taken after more than 1,000 requests.
    int requests = 0;
    double residentMiB = 0;
    std::vector<double> freshness;  // seconds, per trial
    double loadSeconds = 0;
};

QString iso(const QDateTime& time) { return time.toUTC().toString(Qt::ISODate); }

std::vector<Request> requests() {
    // Midnight at the start of the local day; the whole-day window is the previous local day, sent
    // as UTC ISO times.
    const QDateTime today = QDateTime(QDate::currentDate(), QTime(0, 0), Qt::LocalTime);
    const std::string oneDay =
        "since=" + iso(today.addDays(-1)).toStdString() + "&until=" + iso(today).toStdString();
    // Fixed seed; one module id per request, warm-ups included, indexed by the request number n.
    std::mt19937 ids(7);
    std::vector<int> moduleIds;
    for (int i = 0; i < kSamples + kWarmUp; ++i) moduleIds.push_back(int(ids() % 65536));
    // The order here is the order of Figures::medians, and main calls requests() again and matches
    // rows by index.
    return {
        {"/api/summary, a whole day", [=](int) { return "/api/summary?" + oneDay; }, 50},
        {"/, a whole day", [=](int) { return "/?" + oneDay; }, 100},
        {"/, today so far", [](int) { return std::string("/"); }, 100},
        {"/api/modules/ID", [=](int n) { return "/api/modules/" + std::to_string(moduleIds[n]); },
         5},
        {"/api/attempts, page 1 of all", [](int) { return std::string("/api/attempts"); }, 20},
        {"/api/attempts, a station's page 3",
         [](int) { return std::string("/api/attempts?station=station-07&page=3"); }, 20},
        {"/api/attempts, failed, page 1",
         [](int) { return std::string("/api/attempts?result=failed"); }, 20},
    };
}

// A new attempt against the page's refresh: the page asks every 5 s, the attempt comes at some
// moment between two asks; the time from its commit to the first answer that holds it.
std::vector<double> freshness(int port, const records::DatabaseLocation& location) {
    std::vector<double> seconds;
    // Commit moments within the 5 s cycle. With asks at 5, 10, 15 and 20 s, an offset of 0.4 s
    // waits about 4.6 s for the first ask and 4.6 s about 0.4 s, if that ask already holds the
    // attempt.
    const double offsets[] = {0.4, 2.5, 4.6};  // into the page's 5 s
    for (std::size_t trial = 0; trial < std::size(offsets); ++trial) {
        const std::string station = "fresh-" + std::to_string(trial);
        const auto pageStart = Clock::now();
        std::atomic<bool> written{false};
        // Set by the writer thread before it sets written; the main thread reads it only after
        // seeing written true, so the atomic orders the two.
        Clock::time_point committed{};
        // A station of its own: a connection to the records belongs to the thread that opened it.
        std::thread writer([&] {
            auto opened = records::RecordsDatabase::open(location);
            if (!std::holds_alternative<std::unique_ptr<records::RecordsDatabase>>(opened)) return;
            // Reuses a generated attempt and replaces only its time and station; the per-trial
            // station name lets the summary search find this attempt alone.
            Attempt a = Month().at(0);
            a.time = QDateTime::currentDateTimeUtc();
            a.station = QString::fromStdString(station);
            std::this_thread::sleep_until(pageStart +
                                          std::chrono::duration<double>(offsets[trial]));
            a.time = QDateTime::currentDateTimeUtc();
            // record yields a failure on error, so the commit time and flag are set only on
            // success; a failed open or write leaves written false and the trial gives no figure.
            if (!std::get<std::unique_ptr<records::RecordsDatabase>>(opened)->record(a)) {
                committed = Clock::now();
                written = true;
            }
        });
        // Up to four asks 5 s apart, as the page makes them; a trial whose attempt no answer holds
        // within 20 s adds nothing to seconds.
        for (int ask = 1; ask <= 4; ++ask) {
            std::this_thread::sleep_until(pageStart + ask * kPageRefresh);
            const auto answer = testing::httpGet(port, "/api/summary");
            // written is checked first so an answer from before the commit is not counted; the
            // station is searched in quotes, as it appears in the JSON body.
            if (written && answer &&
                answer->body.find("\"" + station + "\"") != std::string::npos) {
                seconds.push_back(std::chrono::duration<double>(Clock::now() - committed).count());
                break;
            }
        }
        // Joined before the next trial starts, so committed and written are not reused while the
        // thread still runs.
        writer.join();
    }
    return seconds;
}

Figures measure(const std::string& address, const records::DatabaseLocation& location, bool hold) {
    Figures figures;
    figures.loadSeconds = writeMonth(location);
    if (figures.loadSeconds < 0) return figures;
    // Port 0 lets the system pick a free port, which board.port() then reports.
    testing::BoardProcess board({"--db", address, "--listen", "127.0.0.1:0"});
    if (!board.waitListening()) {
        std::fprintf(stderr, "%s", board.errors().c_str());
        return figures;
    }
    // One connection for all requests, sent one after another.
    testing::HttpConnection connection(board.port());
    for (const Request& request : requests()) {
        std::vector<double> times;
        for (int n = 0; n < kWarmUp + kSamples; ++n) {
            connection.request("GET", request.target(n));
            const auto response = connection.response();
            ++figures.requests;
            // The first server error or missing answer ends this engine's run, leaving fewer
            // medians than request kinds and ran false.
            if (!response || response->status >= 500) {
                std::fprintf(stderr, "%s: %s\n", request.target(n).c_str(),
                             response ? response->body.c_str() : "no answer");
                return figures;
            }
            // Only the board's own reported time enters the median, not the round trip.
            if (n >= kWarmUp) times.push_back(serverMs(*response));
        }
        figures.medians.push_back(median(times));
    }
    // Taken after all timed requests and before the freshness trials.
    figures.residentMiB = double(bench::residentKiBOf(board.pid())) / 1024.0;
    figures.freshness = freshness(board.port(), location);
    figures.ran = true;
    // The wait comes after everything is measured, so looking at the database does not enter the
    // figures.
    if (hold) {
        std::printf("The board's records: %s. Press Enter to go on.\n", address.c_str());
        std::string line;
        std::getline(std::cin, line);
    }
    return figures;
}

std::string cell(const Figures& f, std::size_t i, double goal) {
    // Blank columns for an engine that did not run or stopped before request i.
    if (!f.ran || i >= f.medians.size()) return "      -          -";
    char text[48];
    // Median and median / goal; above 1 means slower than the goal, e.g. 30 ms against 20 gives
    // 1.50.
    std::snprintf(text, sizeof text, "%9.2f %10.2f", f.medians[i], f.medians[i] / goal);
    return text;
}

double worst(const std::vector<double>& values) {
    // -1 when no trial saw its attempt.
    return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool hold = argc > 1 && std::string(argv[1]) == "--hold";

    // Removed when main returns, taking the SQLite file with it.
    QTemporaryDir folder;
    const std::string sqliteAddress =
        "sqlite:" + folder.filePath(QStringLiteral("records.sqlite")).toStdString();
    const auto sqliteLocation = std::get<records::DatabaseLocation>(
        records::parseDatabaseLocation(QString::fromStdString(sqliteAddress)));
    // SQLite is measured first, before the PostgreSQL server is started.
    const Figures sqlite = measure(sqliteAddress, sqliteLocation, hold);

    testing::PostgresServer server;
    Figures postgresql;
    // An empty problem means the server started; otherwise postgresql keeps its defaults and
    // prints as zeros and dashes.
    if (server.problem().empty()) {
        const std::string address = server.createDatabase("bench");
        auto location = records::parseDatabaseLocation(QString::fromStdString(address));
        if (auto* parsed = std::get_if<records::DatabaseLocation>(&location)) {
            postgresql = measure(address, *parsed, hold);
        }
    }

    std::printf(
        "The line's board on %d attempts over %d days from %d stations "
        "(written in %.0f s into SQLite, %.0f s into PostgreSQL)\n",
        kAttempts, kDays, kStations, sqlite.loadSeconds, postgresql.loadSeconds);
    std::printf("median of the board's own time per request over %d requests, ms:\n", kSamples);
    std::printf("%-36s %9s %10s %9s %10s %8s\n", "request", "SQLite", "/goal", "PostgreSQL",
                "/goal", "goal");
    // A fresh list in the order measure used, so index i lines up with each engine's medians.
    const std::vector<Request> asked = requests();
    for (std::size_t i = 0; i < asked.size(); ++i) {
        std::printf("%-36s %s %s %8.0f\n", asked[i].name.c_str(),
                    cell(sqlite, i, asked[i].goalMs).c_str(),
                    cell(postgresql, i, asked[i].goalMs).c_str(), asked[i].goalMs);
    }
    std::printf("%-36s %9.1f %10.2f %9.1f %10.2f %8.0f\n", "resident set, MiB, after requests",
                sqlite.residentMiB, sqlite.residentMiB / kResidentGoalMiB, postgresql.residentMiB,
                postgresql.residentMiB / kResidentGoalMiB, kResidentGoalMiB);
    std::printf("  (%d requests to the SQLite board, %d to the PostgreSQL board)\n",
                sqlite.requests, postgresql.requests);
    std::printf("%-36s %9.2f %10.2f %9.2f %10.2f %8.0f\n",
                "a new attempt on an open page, s, worst", worst(sqlite.freshness),
                worst(sqlite.freshness) / kFreshnessGoalSeconds, worst(postgresql.freshness),
                worst(postgresql.freshness) / kFreshnessGoalSeconds, kFreshnessGoalSeconds);
    for (const auto& [name, figures] :
         {std::pair("SQLite", &sqlite), std::pair("PostgreSQL", &std::as_const(postgresql))}) {
        std::printf("  %s, each of %zu trials:", name, figures->freshness.size());
        for (double s : figures->freshness) std::printf(" %.2f s", s);
        std::printf("\n");
    }
    if (!server.problem().empty()) {
        std::printf("PostgreSQL not measured: %s\n", server.problem().c_str());
    }
    // Nonzero unless both engines completed.
    return sqlite.ran && postgresql.ran ? 0 : 1;
}
