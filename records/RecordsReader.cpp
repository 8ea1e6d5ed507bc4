#include "records/RecordsReader.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>

#include "records/AttemptRow.h"
#include "records/Connection.h"
#include "records/Schema.h"
#include "records/WriteTransaction.h"

namespace zarvel::records {

namespace {

// A reader waits this long for a station's checkpoint, the only time a writer holds up a reader
// of a file in write-ahead logging.
constexpr int kSqliteBusyTimeoutMs = 2000;

// A reader gives up on connecting sooner than a station does, and bounds each statement: a page
// waits for neither for longer.
const QStringList& postgresqlReaderSettings() {
    static const QStringList settings = {
        QStringLiteral("connect_timeout=4"),
        QStringLiteral("application_name=zarvel-board"),
    };
    return settings;
}
const QString kStatementTimeout = QStringLiteral("8s");

// SQLite's primary result codes for a file it may not write, and one it cannot open.
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteCannotOpen = 14;

QString nextConnectionName() {
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("zarvel-records-reader-%1").arg(counter.fetch_add(1));
}

// Whether SQLite opened the file but could not read it the usual way: its shared-memory file could
// not be made (the folder may not be written) or opened.
bool cannotReadTheUsualWay(QSqlDatabase db) {
    QSqlQuery probe(db);
    if (probe.exec(QStringLiteral("SELECT 1 FROM sqlite_master"))) return false;
    const int code = probe.lastError().nativeErrorCode().toInt() & 0xff;
    return code == kSqliteReadOnly || code == kSqliteCannotOpen;
}

Failure readFailure(const QSqlQuery& query) {
    return {QStringLiteral("cannot read the records: ") + sqlErrorText(query.lastError())};
}

// The SQL conditions of a selection and their values, in order.
struct Conditions {
    QStringList terms;
    QVariantList values;

    void add(const QString& term, const QVariant& value) {
        terms << term;
        values << value;
    }
    QString where() const {
        return terms.isEmpty() ? QString()
                               : QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
    }
    void bindTo(QSqlQuery& query) const {
        for (const QVariant& value : values) query.addBindValue(value);
    }
};

Conditions conditionsOf(const AttemptSelection& selection) {
    Conditions conditions;
    if (selection.station) conditions.add(QStringLiteral("station = ?"), *selection.station);
    if (selection.result) {
        conditions.add(QStringLiteral("result = ?"), resultWord(*selection.result));
    }
    if (selection.since) {
        conditions.add(QStringLiteral("time_utc >= ?"), timeText(*selection.since));
    }
    if (selection.until) {
        conditions.add(QStringLiteral("time_utc < ?"), timeText(*selection.until));
    }
    return conditions;
}

Conditions periodOf(const QDateTime& since, const QDateTime& until) {
    return conditionsOf({.since = since, .until = until});
}

// Prepares `sql` with the conditions' values bound, runs it, and hands over each row.
template <typename TakeRow>
MaybeFailure select(QSqlDatabase db, const QString& sql, const Conditions& conditions,
                    TakeRow takeRow) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql)) return readFailure(query);
    conditions.bindTo(query);
    if (!query.exec()) return readFailure(query);
    while (query.next()) takeRow(query);
    if (query.lastError().isValid()) return readFailure(query);
    return {};
}

// The length of the UTC time text that a step's rows share: "2026-12-14T08", "2026-12-14T08:1",
// "2026-12-14T08:15".
int prefixLength(TimeStep step) {
    switch (step) {
        case TimeStep::Hour:
            return 13;
        case TimeStep::TenMinutes:
            return 15;
        case TimeStep::Minute:
            return 16;
    }
    return 13;
}

// The start of the step whose time texts begin with `prefix`.
QDateTime stepStart(const QString& prefix) {
    static const QString zero = QStringLiteral("0000-00-00T00:00:00.000Z");
    return QDateTime::fromString(prefix + zero.mid(prefix.size()), Qt::ISODateWithMs).toUTC();
}

void addCount(ResultCounts& counts, const QString& resultText, qint64 n) {
    switch (resultFromWord(resultText).value_or(AttemptResult::Failed)) {
        case AttemptResult::Ok:
            counts.ok += n;
            break;
        case AttemptResult::AlreadyDone:
            counts.alreadyDone += n;
            break;
        case AttemptResult::Failed:
            counts.failed += n;
            break;
        case AttemptResult::Interrupted:
            counts.interrupted += n;
            break;
    }
}

QString orderNewestFirst() { return QStringLiteral(" ORDER BY time_utc DESC, id DESC"); }

// The first schema version that counts the attempts per hour and per day (attempt_hours,
// attempt_days).
constexpr int kHourCountsVersion = 3;

QDateTime hourFloor(const QDateTime& time) {
    const QDateTime utc = time.toUTC();
    return QDateTime(utc.date(), QTime(utc.time().hour(), 0), QTimeZone::utc());
}

QDateTime hourCeiling(const QDateTime& time) {
    const QDateTime floor = hourFloor(time);
    return floor == time ? floor : floor.addSecs(3600);
}

// "2026-12-14T08": an hour as attempt_hours keeps it.
QString hourText(const QDateTime& hourStart) { return timeText(hourStart).left(13); }

// A station's attempts of one result in one time step of a period.
struct Tally {
    QString station;
    QString result;
    QString step;  // the time text's first characters that the step's attempts share
    qint64 attempts = 0;
    QString last;  // the time text of the last of them
};

using TakeTally = std::function<void(const Tally&)>;

Tally tallyFrom(const QSqlQuery& row) {
    return {row.value(0).toString(), row.value(1).toString(), row.value(2).toString(),
            row.value(3).toLongLong(), row.value(4).toString()};
}

// The period's attempts counted from the attempts table (one index, without the table).
MaybeFailure tallyAttempts(QSqlDatabase db, const QDateTime& since, const QDateTime& until,
                           int stepLength, const TakeTally& take) {
    const Conditions period = periodOf(since, until);
    return select(db,
                  QStringLiteral("SELECT station, result, substr(time_utc, 1, %1), COUNT(*),"
                                 " MAX(time_utc) FROM attempts%2"
                                 " GROUP BY station, result, substr(time_utc, 1, %1)")
                      .arg(QString::number(stepLength), period.where()),
                  period, [&](const QSqlQuery& row) { take(tallyFrom(row)); });
}

// The whole hours [from, to) counted from attempt_hours, a row per hour, station and result.
MaybeFailure tallyHours(QSqlDatabase db, const QDateTime& from, const QDateTime& to,
                        const TakeTally& take) {
    Conditions hours;
    hours.add(QStringLiteral("hour >= ?"), hourText(from));
    hours.add(QStringLiteral("hour < ?"), hourText(to));
    return select(db,
                  QStringLiteral("SELECT station, result, hour, attempts, last_utc"
                                 " FROM attempt_hours%1")
                      .arg(hours.where()),
                  hours, [&](const QSqlQuery& row) { take(tallyFrom(row)); });
}

// The period counted from attempt_hours for its whole hours and from the attempts table for the
// parts of an hour at either end; with steps finer than an hour, or without attempt_hours, all of
// it from the attempts table.
MaybeFailure tallyPeriod(QSqlDatabase db, int schemaVersion, const QDateTime& since,
                         const QDateTime& until, TimeStep step, const TakeTally& take) {
    const int stepLength = prefixLength(step);
    const QDateTime from = hourCeiling(since);
    const QDateTime to = hourFloor(until);
    if (schemaVersion < kHourCountsVersion || step != TimeStep::Hour || from >= to) {
        return tallyAttempts(db, since, until, stepLength, take);
    }
    MaybeFailure error;
    if (since < from) error = tallyAttempts(db, since, from, stepLength, take);
    if (!error) error = tallyHours(db, from, to, take);
    if (!error && to < until) error = tallyAttempts(db, to, until, stepLength, take);
    return error;
}

// One consistent view of the records for the several queries of one answer, so that a page's
// figures agree with each other while stations write.
class ReadSnapshot {
public:
    ReadSnapshot(QSqlDatabase db, Engine engine) : db_(std::move(db)) {
        QSqlQuery begin(db_);
        if (begin.exec(engine == Engine::Sqlite
                           ? QStringLiteral("BEGIN")
                           : QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"))) {
            open_ = true;
        } else {
            error_ = readFailure(begin);
        }
    }
    ~ReadSnapshot() {
        if (open_) QSqlQuery(db_).exec(QStringLiteral("COMMIT"));
    }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

    const MaybeFailure& error() const { return error_; }

private:
    QSqlDatabase db_;
    bool open_ = false;
    MaybeFailure error_;
};

// Where a count comes from: the attempts themselves, or the counts kept per hour and per day
// (attempt_hours, attempt_days) for spans of whole hours and whole days, a few rows each.
enum CountLevel { kAttempts, kHours, kDays };

struct CountTable {
    const char* table;
    const char* key;  // the first characters of time_utc that a row's attempts share
    int keyLength;
};

CountTable countTable(CountLevel level) {
    return level == kHours ? CountTable{"attempt_hours", "hour", 13}
                           : CountTable{"attempt_days", "day", 10};
}

// The start of the hour or day that holds `time`, and of the first that does not start before it.
QDateTime unitFloor(CountLevel level, const QDateTime& time) {
    const QDateTime hour = hourFloor(time);
    return level == kHours ? hour : QDateTime(hour.date(), QTime(0, 0), QTimeZone::utc());
}
QDateTime unitCeiling(CountLevel level, const QDateTime& time) {
    const QDateTime floor = unitFloor(level, time);
    if (floor == time) return floor;
    return level == kHours ? floor.addSecs(3600) : floor.addDays(1);
}

// The selection counted at `level`: from the attempts, or (its ends on the level's boundaries)
// from the level's counts.
MaybeFailure countAt(QSqlDatabase db, CountLevel level, const AttemptSelection& selection,
                     qint64& total) {
    const auto add = [&](const QSqlQuery& row) { total += row.value(0).toLongLong(); };
    if (level == kAttempts) {
        const Conditions conditions = conditionsOf(selection);
        return select(db, QStringLiteral("SELECT COUNT(*) FROM attempts%1").arg(conditions.where()),
                      conditions, add);
    }
    const CountTable table = countTable(level);
    const QString key = QLatin1String(table.key);
    Conditions units;
    if (selection.since) {
        units.add(key + QStringLiteral(" >= ?"), timeText(*selection.since).left(table.keyLength));
    }
    if (selection.until) {
        units.add(key + QStringLiteral(" < ?"), timeText(*selection.until).left(table.keyLength));
    }
    if (selection.station) units.add(QStringLiteral("station = ?"), *selection.station);
    if (selection.result) units.add(QStringLiteral("result = ?"), resultWord(*selection.result));
    return select(db,
                  QStringLiteral("SELECT SUM(attempts) FROM %1%2")
                      .arg(QLatin1String(table.table), units.where()),
                  units, add);
}

// The selection counted at the coarsest level each part of its period allows, up to `coarsest`:
// the whole units of the next level through that level, the parts at either end at this one.
MaybeFailure countSpan(QSqlDatabase db, CountLevel level, CountLevel coarsest,
                       const AttemptSelection& selection, qint64& total) {
    if (level == coarsest) return countAt(db, level, selection, total);
    const CountLevel next = CountLevel(level + 1);
    const std::optional<QDateTime> from =
        selection.since ? std::optional(unitCeiling(next, *selection.since)) : std::nullopt;
    const std::optional<QDateTime> to =
        selection.until ? std::optional(unitFloor(next, *selection.until)) : std::nullopt;
    if (from && to && *from >= *to) return countAt(db, level, selection, total);
    MaybeFailure error;
    if (from && *selection.since < *from) {
        AttemptSelection head = selection;
        head.until = *from;
        error = countAt(db, level, head, total);
    }
    AttemptSelection whole = selection;
    whole.since = from;
    whole.until = to;
    if (!error) error = countSpan(db, next, coarsest, whole, total);
    if (!error && to && *to < *selection.until) {
        AttemptSelection tail = selection;
        tail.since = *to;
        error = countAt(db, level, tail, total);
    }
    return error;
}

}  // namespace

RecordsReader::RecordsReader(DatabaseLocation location, QString connectionName)
    : location_(std::move(location)), connectionName_(std::move(connectionName)) {}

RecordsReader::~RecordsReader() { disconnect(); }

OrFailure<std::unique_ptr<RecordsReader>> RecordsReader::open(const DatabaseLocation& location) {
    std::unique_ptr<RecordsReader> reader(new RecordsReader(location, nextConnectionName()));
    const auto failure = [&](const QString& why) { return Failure{location.text() + ": " + why}; };
    if (location.engine == Engine::Sqlite && !QFileInfo(location.path).isFile()) {
        return failure(QStringLiteral("there is no such file (has a station recorded there yet?)"));
    }
    MaybeFailure error = reader->connect(false);
    if (error) return failure(error->reason);
    auto version = reader->check();
    if (location.engine == Engine::Sqlite && failureIn(version) &&
        cannotReadTheUsualWay(QSqlDatabase::database(reader->connectionName_, false))) {
        reader->disconnect();
        error = reader->connect(true);
        if (error) return failure(error->reason);
        version = reader->check();
    }
    if (const Failure* why = failureIn(version)) return failure(why->reason);
    reader->schemaVersion_ = std::get<int>(version);
    return reader;
}

void RecordsReader::disconnect() {
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

MaybeFailure RecordsReader::connect(bool unchangingFile) {
    const bool sqlite = location_.engine == Engine::Sqlite;
    unchangingFile_ = unchangingFile;
    ConnectionOptions options;
    // Read-only, and never created: SQLite opens no file it is not given with the right to.
    options.sqlite = {QStringLiteral("QSQLITE_OPEN_READONLY"),
                      QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyTimeoutMs)};
    if (unchangingFile) {
        options.sqlite << QStringLiteral("QSQLITE_OPEN_URI");
        options.sqliteName = QUrl::fromLocalFile(location_.path).toString(QUrl::FullyEncoded) +
                             QStringLiteral("?immutable=1");
    }
    // The reader's own settings after the bounds, the user's after them.
    options.postgresql = postgresqlReaderSettings();
    if (MaybeFailure error = openConnection(location_, connectionName_, options)) return error;
    if (sqlite) return {};
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    for (const QString& setting :
         {QStringLiteral("SET default_transaction_read_only = on"),
          QStringLiteral("SET statement_timeout = '%1'").arg(kStatementTimeout),
          QStringLiteral("SET client_min_messages TO warning")}) {
        QSqlQuery query(db);
        if (!query.exec(setting)) {
            return Failure{QStringLiteral("cannot set up a read-only session: ") +
                           sqlErrorText(query.lastError())};
        }
    }
    return {};
}

OrFailure<int> RecordsReader::check() {
    return readableSchemaVersion(QSqlDatabase::database(connectionName_, false));
}

OrFailure<LineSummary> RecordsReader::summary(const QDateTime& since, const QDateTime& until,
                                              TimeStep step, int recentCount) {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    const ReadSnapshot snapshot(db, location_.engine);
    if (const Failure* why = failureIn(snapshot.error())) return *why;
    std::map<QString, StationFigures> stations;
    std::map<QString, StepCounts> steps;
    MaybeFailure error =
        tallyPeriod(db, schemaVersion_, since, until, step, [&](const Tally& tally) {
            StationFigures& figures = stations[tally.station];
            addCount(figures.counts, tally.result, tally.attempts);
            const QDateTime last = QDateTime::fromString(tally.last, Qt::ISODateWithMs).toUTC();
            if (!figures.last.isValid() || last > figures.last) figures.last = last;
            if (tally.result == QLatin1String("ok")) steps[tally.step].ok += tally.attempts;
            if (tally.result == QLatin1String("failed")) steps[tally.step].failed += tally.attempts;
        });
    if (error) return *error;

    const Conditions lastHour = periodOf(until.addSecs(-3600), until);
    error = select(db,
                   QStringLiteral("SELECT station, COUNT(*) FROM attempts%1 AND result = 'ok'"
                                  " GROUP BY station")
                       .arg(lastHour.where()),
                   lastHour, [&](const QSqlQuery& row) {
                       const auto found = stations.find(row.value(0).toString());
                       if (found != stations.end()) {
                           found->second.okLastHour = row.value(1).toLongLong();
                       }
                   });
    if (error) return *error;

    LineSummary summary;
    for (auto& [name, figures] : stations) {
        figures.station = name;
        summary.stations.push_back(std::move(figures));
    }
    for (auto& [prefix, counts] : steps) {
        if (counts.ok == 0 && counts.failed == 0) continue;
        counts.start = stepStart(prefix);
        summary.steps.push_back(counts);
    }

    // The literal 'failed' lets both engines use the index of failures alone.
    const Conditions period = periodOf(since, until);
    error = select(db,
                   QStringLiteral("SELECT reason, COUNT(*) FROM attempts%1 AND result = 'failed'"
                                  " GROUP BY reason")
                       .arg(period.where()),
                   period, [&](const QSqlQuery& row) {
                       ReasonCount reason;
                       if (!row.value(0).isNull()) reason.reason = row.value(0).toString();
                       reason.count = row.value(1).toLongLong();
                       summary.reasons.push_back(std::move(reason));
                   });
    if (error) return *error;
    // Most frequent first; among equals by reason, failures without one last, on both engines.
    std::stable_sort(summary.reasons.begin(), summary.reasons.end(),
                     [](const ReasonCount& a, const ReasonCount& b) {
                         if (a.count != b.count) return a.count > b.count;
                         if (a.reason.has_value() != b.reason.has_value()) {
                             return a.reason.has_value();
                         }
                         return a.reason && *a.reason < *b.reason;
                     });

    Conditions recent = period;
    recent.values << recentCount;
    error =
        select(db,
               QStringLiteral("SELECT %1 FROM attempts%2%3 LIMIT ?")
                   .arg(attemptColumns(), period.where(), orderNewestFirst()),
               recent, [&](const QSqlQuery& row) { summary.recent.push_back(attemptFrom(row)); });
    if (error) return *error;
    return summary;
}

OrFailure<AttemptPage> RecordsReader::page(const AttemptSelection& selection, qint64 offset,
                                           int count) {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    const ReadSnapshot snapshot(db, location_.engine);
    if (const Failure* why = failureIn(snapshot.error())) return *why;
    auto total = countIn(db, selection);
    if (const Failure* error = failureIn(total)) return *error;
    AttemptPage page;
    page.total = std::get<qint64>(total);
    if (offset >= page.total) return page;
    Conditions conditions = conditionsOf(selection);
    const QString where = conditions.where();
    conditions.values << count << offset;
    const MaybeFailure error = select(
        db,
        QStringLiteral("SELECT %1 FROM attempts%2%3 LIMIT ? OFFSET ?")
            .arg(attemptColumns(), where, orderNewestFirst()),
        conditions, [&](const QSqlQuery& row) { page.attempts.push_back(attemptFrom(row)); });
    if (error) return *error;
    return page;
}

OrFailure<qint64> RecordsReader::count(const AttemptSelection& selection) {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    const ReadSnapshot snapshot(db, location_.engine);
    if (const Failure* why = failureIn(snapshot.error())) return *why;
    return countIn(db, selection);
}

OrFailure<qint64> RecordsReader::countIn(QSqlDatabase db, const AttemptSelection& selection) {
    qint64 total = 0;
    const CountLevel coarsest = schemaVersion_ < kHourCountsVersion ? kAttempts : kDays;
    const MaybeFailure error = countSpan(db, kAttempts, coarsest, selection, total);
    if (error) return *error;
    return total;
}

OrFailure<AttemptChunk> RecordsReader::chunk(const AttemptSelection& selection,
                                             const std::optional<AttemptCursor>& after, int count) {
    Conditions conditions = conditionsOf(selection);
    if (after) {
        // The first term keeps the index's range; the second steps past the attempts of the same
        // millisecond already handed over.
        conditions.add(QStringLiteral("time_utc <= ?"), timeText(after->time));
        conditions.terms << QStringLiteral("(time_utc < ? OR id < ?)");
        conditions.values << timeText(after->time) << after->id;
    }
    const QString where = conditions.where();
    conditions.values << count;
    AttemptChunk chunk;
    AttemptCursor last;
    const MaybeFailure error =
        select(QSqlDatabase::database(connectionName_, false),
               QStringLiteral("SELECT %1, id FROM attempts%2%3 LIMIT ?")
                   .arg(attemptColumns(), where, orderNewestFirst()),
               conditions, [&](const QSqlQuery& row) {
                   chunk.attempts.push_back(attemptFrom(row));
                   last = {chunk.attempts.back().time, row.value(12).toLongLong()};
               });
    if (error) return *error;
    if (int(chunk.attempts.size()) == count) chunk.next = last;
    return chunk;
}

OrFailure<std::vector<Attempt>> RecordsReader::moduleAttempts(std::uint16_t randomId) {
    Conditions conditions;
    conditions.add(QStringLiteral("random_id = ?"), int(randomId));
    std::vector<Attempt> attempts;
    const MaybeFailure error =
        select(QSqlDatabase::database(connectionName_, false),
               QStringLiteral("SELECT %1 FROM attempts%2%3")
                   .arg(attemptColumns(), conditions.where(), orderNewestFirst()),
               conditions, [&](const QSqlQuery& row) { attempts.push_back(attemptFrom(row)); });
    if (error) return *error;
    return attempts;
}

}  // namespace zarvel::records
