// A writer for the many-writers tests: one process of a station with several ports, each port
// a thread with its own connection, each writing numbered attempts as fast as it can.
//   records_writer DB STATION THREADS COUNT
// Each attempt's reason is "STATION/THREAD/N", so that a test can tell every attempt apart.
// Ends with status 0 when every attempt was recorded, 1 (the reason on standard error) when not.
#include <QCoreApplication>
#include <QDateTime>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "records/RecordsDatabase.h"

using namespace zarvel::records;

namespace {

bool writeAttempts(const DatabaseLocation& location, const QString& station, int thread,
                   int count) {
    auto opened = RecordsDatabase::open(location);
    if (const Failure* error = failureIn(opened)) {
        std::fprintf(stderr, "%s\n", qPrintable(error->reason));
        return false;
    }
    RecordsDatabase& records = *std::get<std::unique_ptr<RecordsDatabase>>(opened);
    for (int n = 0; n < count; ++n) {
        Attempt attempt;
        attempt.time = QDateTime::currentDateTimeUtc();
        attempt.station = station;
        attempt.port = QStringLiteral("COM%1").arg(thread + 1);
        attempt.randomId = std::uint16_t(n);
        attempt.profile = QStringLiteral("line.profile");
        attempt.profileHash = profileHash("line");
        attempt.result = AttemptResult::Ok;
        attempt.reason = QStringLiteral("%1/%2/%3").arg(station).arg(thread).arg(n);
        if (const MaybeFailure error = records.record(attempt)) {
            std::fprintf(stderr, "%s\n", qPrintable(error->reason));
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: records_writer DB STATION THREADS COUNT\n");
        return 2;
    }
    auto location = parseDatabaseLocation(QString::fromLocal8Bit(argv[1]));
    if (const Failure* error = failureIn(location)) {
        std::fprintf(stderr, "%s\n", qPrintable(error->reason));
        return 2;
    }
    const QString station = QString::fromLocal8Bit(argv[2]);
    const int threads = std::atoi(argv[3]);
    const int count = std::atoi(argv[4]);
    std::atomic<bool> allWritten{true};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            if (!writeAttempts(std::get<DatabaseLocation>(location), station, t, count)) {
                allWritten = false;
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    return allWritten ? 0 : 1;
}
