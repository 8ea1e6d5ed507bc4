// The cost of recording one attempt while 8 ports of a station record at once: each port a
// thread with its own connection, as a station runs them. SQLite (a file in a temporary folder,
// write-ahead logging) and PostgreSQL over loopback (a private server started here, durable
// commits) measured in the same run and printed side by side against the 5 ms goal.
//   bench_recording_cost [ATTEMPTS_PER_PORT]   (default 200)
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/SampleSettings.h"
#include "records/RecordsDatabase.h"
#include "tests/support/PostgresServer.h"

using namespace zarvel::records;

namespace {

// Each port is a thread with a connection of its own, so eight writers contend for the same
// database at once.
constexpr int kPorts = 8;
constexpr double kGoalMs = 5.0;

// The times cover successful records only; failures are counted apart, and samples is the number
// of times kept, so 8 ports of 200 with none failed gives 1600.
struct Figures {
    double medianMs = 0;
    double p90Ms = 0;
    int failures = 0;
    std::size_t samples = 0;
};

// Port p is named COM(p+1), so threads 0 to 7 write COM1 to COM8; n is cut to 16 bits for the
// random ID, and before and after carry the same settings.
Attempt sampleAttempt(int port, int n) {
    Attempt attempt;
    attempt.time = QDateTime::currentDateTimeUtc();
    attempt.station = QStringLiteral("bench");
    attempt.port = QStringLiteral("COM%1").arg(port + 1);
    attempt.adapter = QStringLiteral("A10K1234");
    attempt.randomId = std::uint16_t(n);
    attempt.profile = QStringLiteral("line.profile");
    attempt.profileHash = profileHash("serial-baud=115200\n");
    const QJsonObject settings = zarvel::bench::sampleSettings(n);
    attempt.before = settings;
    attempt.after = settings;
    attempt.result = AttemptResult::Ok;
    attempt.durationMs = 1800;
    return attempt;
}

double percentile(std::vector<double>& values, double fraction) {
    if (values.empty()) return 0;
    const auto index = std::size_t(fraction * double(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + index, values.end());
    return values[index];
}

Figures measure(const DatabaseLocation& location, int attemptsPerPort) {
    std::vector<std::vector<double>> perPort(kPorts);
    std::vector<int> failures(kPorts, 0);
    std::vector<std::thread> ports;
    for (int p = 0; p < kPorts; ++p) {
        // Each thread writes only its own slot of perPort and failures; both are read only after
        // every thread is joined.
        ports.emplace_back([&, p] {
            auto opened = RecordsDatabase::open(location);
            if (const Failure* error = failureIn(opened)) {
                std::fprintf(stderr, "%s\n", qPrintable(error->reason));
                // A port that cannot open its connection counts all its attempts as failed, so the
                // exit status shows it.
                failures[p] = attemptsPerPort;
                return;
            }
            RecordsDatabase& records = *std::get<std::unique_ptr<RecordsDatabase>>(opened);
            for (int n = 0; n < attemptsPerPort; ++n) {
                const Attempt attempt = sampleAttempt(p, n);
                const auto start = std::chrono::steady_clock::now();
                // The timing spans the record call alone; a false-valued result from record counts
                // as success.
                const bool ok = !records.record(attempt);
                const std::chrono::duration<double, std::milli> took =
                    std::chrono::steady_clock::now() - start;
                if (ok)
                    perPort[p].push_back(took.count());
                else
                    ++failures[p];
            }
        });
    }
    for (std::thread& port : ports) port.join();
    std::vector<double> all;
    Figures figures;
    for (int p = 0; p < kPorts; ++p) {
        all.insert(all.end(), perPort[p].begin(), perPort[p].end());
        figures.failures += failures[p];
    }
    figures.samples = all.size();
    // The second percentile call still finds the right element, as nth_element needs no particular
    // order in its input.
    figures.medianMs = percentile(all, 0.5);
    figures.p90Ms = percentile(all, 0.9);
    return figures;
}

void printRow(const char* engine, const Figures& f) {
    std::printf("%-28s %10.2f %10.2f %12.2f %8zu %8d\n", engine, f.medianMs, f.p90Ms,
                f.medianMs / kGoalMs, f.samples, f.failures);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A non-numeric argument reads as 0 and is raised to 1.
    const int attemptsPerPort = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

    // The folder and the SQLite file in it are removed when folder is destroyed at the end of
    // main.
    QTemporaryDir folder;
    DatabaseLocation sqlite;
    sqlite.engine = Engine::Sqlite;
    sqlite.path = folder.filePath(QStringLiteral("records.sqlite"));
    const Figures sqliteFigures = measure(sqlite, attemptsPerPort);

    zarvel::testing::PostgresServer server({.durable = true});
    Figures postgresFigures;
    bool postgresRan = false;
    // PostgreSQL is measured only when its server reports no problem and its address parses;
    // otherwise its figures stay zero and add no failures.
    if (server.problem().empty()) {
        const std::string address = server.createDatabase("bench");
        auto location = parseDatabaseLocation(QString::fromStdString(address));
        if (auto* parsed = std::get_if<DatabaseLocation>(&location)) {
            postgresFigures = measure(*parsed, attemptsPerPort);
            postgresRan = true;
        }
    }

    std::printf("Recording one attempt, %d ports writing at once, %d attempts each\n", kPorts,
                attemptsPerPort);
    std::printf("%-28s %10s %10s %12s %8s %8s\n", "engine", "median ms", "p90 ms", "median/goal",
                "samples", "failed");
    printRow("SQLite (WAL, file in /tmp)", sqliteFigures);
    if (postgresRan) {
        printRow("PostgreSQL 15 (loopback)", postgresFigures);
    } else {
        std::printf("%-28s not measured: %s\n", "PostgreSQL 15 (loopback)",
                    server.problem().c_str());
    }
    std::printf("goal: median <= %.1f ms (median/goal <= 1)\n", kGoalMs);
    // The exit status depends only on failed records; a median above the goal still ends with 0.
    const bool failed = sqliteFigures.failures > 0 || postgresFigures.failures > 0;
    return failed ? 1 : 0;
}
