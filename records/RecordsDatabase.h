#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "records/Attempt.h"
#include "records/DatabaseLocation.h"
#include "records/RecordsFailure.h"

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
// belong to one thread): each thread that records opens its own. No call waits long on a lock
// that someone else holds: it fails within a couple of seconds with the database's reason.
class RecordsDatabase {
public:
    // Connects, creates or upgrades the schema, and checks that an attempt can be written, so that
    // nothing is sent to a module that could not be recorded. It fails when any of that does,
    // including on a schema newer than this program's (both versions named).
    //
    // Every failure of a RecordsDatabase, this one's too, starts with the database's location
    // ("sqlite:/home/op/records.sqlite: cannot write the attempt: database is locked").
    static OrFailure<std::unique_ptr<RecordsDatabase>> open(const DatabaseLocation& location);

    ~RecordsDatabase();
    RecordsDatabase(const RecordsDatabase&) = delete;
    RecordsDatabase& operator=(const RecordsDatabase&) = delete;

    const DatabaseLocation& location() const { return location_; }

    // Writes one attempt in one transaction. When it fails, nothing of the attempt is stored.
    MaybeFailure record(const Attempt& attempt);

    // Writes the attempts in one transaction, all or none: for loading many at once (a
    // benchmark's line of a month) where a transaction per attempt would wait on the disk for each.
    MaybeFailure recordAll(std::span<const Attempt> attempts);

    // Whether an attempt could be written now, tried by writing one and taking it back.
    MaybeFailure checkWritable();

    // The latest passing (ok) attempt for the module with this random ID and the profile with this
    // hash: its after-settings are what the module should still hold if it is already done.
    OrFailure<std::optional<Attempt>> latestPassing(std::uint16_t randomId,
                                                    const QString& profileHash);

    // What the module holds and since when: its latest passing attempt, whatever the profile.
    OrFailure<std::optional<Attempt>> latestPassing(std::uint16_t randomId);

    // The attempts the filter lets through, newest first.
    OrFailure<std::vector<Attempt>> history(const HistoryFilter& filter);

    // The same, handed over one at a time as they are read, so that printing a line's whole
    // history does not hold it in memory. It fails with the reason the reading stopped.
    MaybeFailure forEachAttempt(const HistoryFilter& filter,
                                const std::function<void(const Attempt&)>& take);

private:
    RecordsDatabase(DatabaseLocation location, QString connectionName);
    // The failure with this database's location in front.
    Failure named(const Failure& failure) const;
    MaybeFailure connect();
    MaybeFailure tryWrite();
    OrFailure<std::optional<Attempt>> latestPassing(std::uint16_t randomId,
                                                    const std::optional<QString>& profileHash);
    MaybeFailure insert(std::span<const Attempt> attempts, bool keep);
    MaybeFailure readEach(const HistoryFilter& filter,
                          const std::function<void(const Attempt&)>& take);

    DatabaseLocation location_;
    QString connectionName_;
    std::unique_ptr<QSqlQuery> insertStatement_;
};

}  // namespace zarvel::records
