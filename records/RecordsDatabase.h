#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "records/Attempt.h"
#include "records/DatabaseLocation.h"

class QSqlQuery;

// The attempts database: every attempt at a module, one row each, shared by the ports of a
// station and by the stations of a line.
namespace zarvel::records {

// Which attempts the history lists; every criterion given must hold.
struct HistoryFilter {
    std::optional<std::uint16_t> randomId{};
    std::optional<QString> station{};
    std::optional<QDateTime> since{};  // attempts at this instant or later
    bool failedOnly = false;           // failed and interrupted attempts only
};

// One connection to the database, usable on the thread that opened it only (Qt SQL's connections
// belong to one thread): each thread that records opens its own.
class RecordsDatabase {
public:
    // Connects, creates or upgrades the schema, and checks that an attempt can be written, so that
    // nothing is sent to a module that could not be recorded. The string holds the reason when
    // any of that fails, including a schema newer than this program's (both versions named).
    static std::variant<std::unique_ptr<RecordsDatabase>, QString> open(
        const DatabaseLocation& location);

    ~RecordsDatabase();
    RecordsDatabase(const RecordsDatabase&) = delete;
    RecordsDatabase& operator=(const RecordsDatabase&) = delete;

    const DatabaseLocation& location() const { return location_; }

    // Writes one attempt in one transaction. Empty when it is stored; otherwise the reason, and
    // nothing of the attempt is stored.
    QString record(const Attempt& attempt);

    // Writes the attempts in one transaction, all or none: for loading many at once (a
    // benchmark's line of a month) where a transaction per attempt would wait on the disk for each.
    QString recordAll(std::span<const Attempt> attempts);

    // Whether an attempt could be written now, tried by writing one and taking it back. Empty when
    // it could; otherwise the reason.
    QString checkWritable();

    // The latest passing (ok) attempt for the module with this random ID and the profile with this
    // hash: its after-settings are what the module should still hold if it is already done.
    std::variant<std::optional<Attempt>, QString> latestPassing(std::uint16_t randomId,
                                                                const QString& profileHash);

    // What the module holds and since when: its latest passing attempt, whatever the profile.
    std::variant<std::optional<Attempt>, QString> latestPassing(std::uint16_t randomId);

    // The attempts the filter lets through, newest first.
    std::variant<std::vector<Attempt>, QString> history(const HistoryFilter& filter);

    // The same, handed over one at a time as they are read, so that printing a line's whole
    // history does not hold it in memory. Empty when every attempt was handed over; otherwise
    // the reason the reading stopped.
    QString forEachAttempt(const HistoryFilter& filter,
                           const std::function<void(const Attempt&)>& take);

private:
    RecordsDatabase(DatabaseLocation location, QString connectionName);
    QString connect();
    std::variant<std::optional<Attempt>, QString> latestPassing(
        std::uint16_t randomId, const std::optional<QString>& profileHash);
    QString insert(std::span<const Attempt> attempts, bool keep);

    DatabaseLocation location_;
    QString connectionName_;
    std::unique_ptr<QSqlQuery> insertStatement_;
};

// libpq's settings that bound a PostgreSQL server that stops answering (connecting, keepalives, a
// peer that vanished), for every connection to the records, the readers' too.
QStringList postgresqlConnectionBounds();

}  // namespace zarvel::records
