#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "records/Attempt.h"
#include "records/DatabaseLocation.h"
#include "records/RecordsFailure.h"

// The records as the line's board reads them: a connection that can only read, and the figures,
// lists and downloads the board shows, each one bounded query with bound values only.
namespace zarvel::records {

// Which attempts a list or a download holds; every criterion given must hold.
struct AttemptSelection {
    std::optional<QString> station{};
    std::optional<AttemptResult> result{};
    std::optional<QDateTime> since{};  // attempts at this instant or later
    std::optional<QDateTime> until{};  // attempts before this instant
};

// How finely the summary counts attempts over time, in UTC; a reader of another time zone folds
// the steps into its own hours. Whole UTC hours serve every zone whose offset is whole hours, ten
// minutes those of half hours, minutes the rest.
enum class TimeStep { Hour, TenMinutes, Minute };

struct ResultCounts {
    qint64 ok = 0;
    qint64 alreadyDone = 0;
    qint64 failed = 0;
    qint64 interrupted = 0;
};

struct StationFigures {
    QString station;
    ResultCounts counts;
    qint64 okLastHour = 0;  // ok attempts in the hour before the period's end
    QDateTime last;         // its last attempt in the period
};

struct StepCounts {
    QDateTime start;  // UTC
    qint64 ok = 0;
    qint64 failed = 0;
};

struct ReasonCount {
    std::optional<QString> reason;  // empty for failures recorded without one
    qint64 count = 0;
};

// A period of the line: since inclusive, until exclusive.
struct LineSummary {
    std::vector<StationFigures> stations;  // those with attempts in the period, by name
    std::vector<StepCounts> steps;  // in time order; steps with no ok nor failed attempt left out
    std::vector<ReasonCount> reasons;  // the failed attempts by reason, most frequent first
    std::vector<Attempt> recent;       // the period's last attempts, newest first
};

struct AttemptPage {
    std::vector<Attempt> attempts;  // newest first
    qint64 total = 0;               // how many the selection holds in all
};

// Where a download has got to: the last attempt handed over, the next chunk starts after it.
struct AttemptCursor {
    QDateTime time;
    qint64 id = 0;
};

struct AttemptChunk {
    std::vector<Attempt> attempts;      // newest first
    std::optional<AttemptCursor> next;  // empty when the selection is exhausted
};

// One connection that only reads, usable on the thread that opened it only. It never creates the
// database nor its schema: SQLite is opened read-only, PostgreSQL sessions are read-only.
class RecordsReader {
public:
    // Connects and reads the schema version. The failure says why when it cannot: no such
    // file, no schema yet, a schema newer than this program's (both versions named), a server
    // that cannot be reached. An SQLite file in a folder this process may not write to, which
    // no station has open, cannot be read the usual way (its shared-memory file cannot be
    // made): it is then read as media that cannot change, as SQLite offers for read-only media.
    static OrFailure<std::unique_ptr<RecordsReader>> open(const DatabaseLocation& location);

    ~RecordsReader();
    RecordsReader(const RecordsReader&) = delete;
    RecordsReader& operator=(const RecordsReader&) = delete;

    const DatabaseLocation& location() const { return location_; }
    int schemaVersion() const { return schemaVersion_; }

    // Whether the file is read as unchanging media: such a reader sees the file as it was when
    // opened, and is to be opened anew to see later attempts.
    bool readsUnchangingFile() const { return unchangingFile_; }

    // The schema version, read now: whether the database still answers.
    OrFailure<int> check();

    // The figures of the period [since, until): per station, per time step, failures by reason,
    // and its last `recentCount` attempts.
    OrFailure<LineSummary> summary(const QDateTime& since, const QDateTime& until, TimeStep step,
                                   int recentCount);

    // `count` attempts of the selection from the `offset`th on, newest first, and the
    // selection's size.
    OrFailure<AttemptPage> page(const AttemptSelection& selection, qint64 offset, int count);

    // How many attempts the selection holds.
    OrFailure<qint64> count(const AttemptSelection& selection);

    // Up to `count` attempts of the selection, newest first, after the cursor (from the newest
    // without one): a download read a chunk at a time, each chunk one short query.
    OrFailure<AttemptChunk> chunk(const AttemptSelection& selection,
                                  const std::optional<AttemptCursor>& after, int count);

    // Every attempt for the module with this random ID, newest first.
    OrFailure<std::vector<Attempt>> moduleAttempts(std::uint16_t randomId);

private:
    RecordsReader(DatabaseLocation location, QString connectionName);
    MaybeFailure connect(bool unchangingFile);
    void disconnect();
    OrFailure<qint64> countIn(QSqlDatabase db, const AttemptSelection& selection);

    DatabaseLocation location_;
    QString connectionName_;
    int schemaVersion_ = 0;
    bool unchangingFile_ = false;
};

}  // namespace zarvel::records
