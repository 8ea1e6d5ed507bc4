#include "records/RecordsDatabase.h"

#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <thread>

#include "records/AttemptRow.h"
#include "records/Connection.h"
#include "records/Schema.h"
#include "records/WriteTransaction.h"

namespace zarvel::records {

namespace {

// Every wait on the records is bounded, so that a station that meets records it cannot write
// ends within a few seconds, and so that Ctrl+C, which cannot cut short a call inside the
// database library, is honoured as soon as that call returns.
// - A lock another session or process holds is waited for this long (SQLite's busy timeout,
//   PostgreSQL's lock_timeout). A writer holds the lock for one short insert, milliseconds:
//   waiting longer means someone holds it on purpose (a table locked by hand, a long
//   transaction), not that the line is busy.
// - Any one statement on PostgreSQL runs at most this long (statement_timeout): a little longer
//   than the lock wait, so that a lock met is reported as such.
// When the records fail, a station meets at most two such waits one after the other: the port
// that meets the failure, then another port recording the attempt it ended before its next
// write. 2 x 2 s, plus an exchange on the line, stays under the 5 s in which a station ends.
constexpr int kLockWaitMs = 1500;
constexpr int kStatementMs = 2000;
// The pause before a switch to write-ahead logging that met the file busy is tried again: a
// few of another station's statements.
constexpr std::chrono::milliseconds kBusySwitchPause{10};

// PostgreSQL's bound on each statement of the session, in ms; 0 lifts it.
MaybeFailure boundStatements(QSqlDatabase& db, int ms) {
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("SET statement_timeout = %1").arg(ms))) return {};
    return Failure{sqlErrorText(query.lastError())};
}

// Runs a journal_mode pragma; true when the file is (then) in write-ahead logging.
bool inWriteAheadLogAfter(QSqlQuery& query, const QString& pragma) {
    return query.exec(pragma) && query.next() &&
           query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
}

// Write-ahead logging lets readers go on while one writer writes, and several processes share
// the file with short waits instead of failures. The mode is kept in the file, so only the first
// connection to a new file switches it. When stations start together on a file none of them has
// created yet, a switch can meet the file busy with another's, and SQLite does not wait then (it
// holds a read lock while it asks for the write lock, where waiting could deadlock): the switch
// is tried again, within the same bound as any lock wait, until the file is switched.
MaybeFailure useWriteAheadLog(QSqlDatabase db) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
    QSqlQuery query(db);
    for (;;) {
        if (inWriteAheadLogAfter(query, QStringLiteral("PRAGMA journal_mode"))) return {};
        if (inWriteAheadLogAfter(query, QStringLiteral("PRAGMA journal_mode=WAL"))) return {};
        const QSqlError error = query.lastError();
        if (!sqliteBusy(error) || std::chrono::steady_clock::now() >= deadline) {
            return Failure{QStringLiteral("cannot switch the file to write-ahead logging: ") +
                           sqlErrorText(error)};
        }
        std::this_thread::sleep_for(kBusySwitchPause);
    }
}

QString nextConnectionName() {
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("zarvel-records-%1").arg(counter.fetch_add(1));
}

// Qt binds a null QString as SQL NULL; the text columns that may not be null get an empty text.
QString notNull(const QString& text) { return text.isNull() ? QStringLiteral("") : text; }

QVariant nullableText(const std::optional<QString>& text) {
    return text ? QVariant(*text) : QVariant(QMetaType::fromType<QString>());
}

QVariant settingsText(const std::optional<QJsonObject>& settings) {
    if (!settings) return QVariant(QMetaType::fromType<QString>());
    return QString::fromUtf8(QJsonDocument(*settings).toJson(QJsonDocument::Compact));
}

Failure readFailure(const QSqlQuery& query) {
    return {QStringLiteral("cannot read the records: ") + sqlErrorText(query.lastError())};
}

OrFailure<std::vector<Attempt>> runSelect(QSqlQuery& query) {
    if (!query.exec()) return readFailure(query);
    std::vector<Attempt> attempts;
    while (query.next()) attempts.push_back(attemptFrom(query));
    return attempts;
}

// The attempts the filter lets through, newest first, handed over one at a time; it fails with
// the reason the reading stopped.
MaybeFailure readAttempts(QSqlDatabase db, const HistoryFilter& filter,
                          const std::function<void(const Attempt&)>& take) {
    QStringList conditions;
    if (filter.randomId) conditions << QStringLiteral("random_id = ?");
    if (filter.station) conditions << QStringLiteral("station = ?");
    if (filter.since) conditions << QStringLiteral("time_utc >= ?");
    if (filter.failedOnly) conditions << QStringLiteral("result IN ('failed', 'interrupted')");
    const QString where =
        conditions.isEmpty() ? QString()
                             : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    QSqlQuery query(db);
    query.setForwardOnly(true);  // rows are not kept once handed over
    // On PostgreSQL the preparation already waits for the table's lock.
    if (!query.prepare(QStringLiteral("SELECT %1 FROM attempts%2 ORDER BY time_utc DESC, id DESC")
                           .arg(attemptColumns(), where))) {
        return readFailure(query);
    }
    if (filter.randomId) query.addBindValue(int(*filter.randomId));
    if (filter.station) query.addBindValue(*filter.station);
    if (filter.since) query.addBindValue(timeText(*filter.since));
    if (!query.exec()) return readFailure(query);
    while (query.next()) take(attemptFrom(query));
    if (query.lastError().isValid()) return readFailure(query);
    return {};
}

}  // namespace

RecordsDatabase::RecordsDatabase(DatabaseLocation location, QString connectionName)
    : location_(std::move(location)), connectionName_(std::move(connectionName)) {}

RecordsDatabase::~RecordsDatabase() {
    insertStatement_.reset();  // a statement must go before its connection
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

OrFailure<std::unique_ptr<RecordsDatabase>> RecordsDatabase::open(
    const DatabaseLocation& location) {
    std::unique_ptr<RecordsDatabase> records(new RecordsDatabase(location, nextConnectionName()));
    MaybeFailure error = records->connect();
    if (!error) {
        error =
            upgradeSchema(QSqlDatabase::database(records->connectionName_, false), location.engine);
    }
    if (!error) error = records->tryWrite();
    if (error) return records->named(*error);
    return records;
}

Failure RecordsDatabase::named(const Failure& failure) const {
    return {QStringLiteral("%1: %2").arg(location_.text(), failure.reason)};
}

MaybeFailure RecordsDatabase::connect() {
    const bool sqlite = location_.engine == Engine::Sqlite;
    ConnectionOptions options;
    options.sqlite << QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kLockWaitMs);
    if (MaybeFailure error = openConnection(location_, connectionName_, options)) return error;
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    if (!sqlite) {
        // The server's notices ("relation already exists, skipping") are not for the operator.
        QSqlQuery quiet(db);
        quiet.exec(QStringLiteral("SET client_min_messages TO warning"));
        // Set here rather than left to the server's defaults, which wait for ever.
        QSqlQuery locks(db);
        if (!locks.exec(QStringLiteral("SET lock_timeout = %1").arg(kLockWaitMs))) {
            return Failure{QStringLiteral("cannot bound the waits: ") +
                           sqlErrorText(locks.lastError())};
        }
        if (const MaybeFailure error = boundStatements(db, kStatementMs)) {
            return Failure{QStringLiteral("cannot bound the waits: ") + error->reason};
        }
        return {};
    }
    return useWriteAheadLog(db);
}

MaybeFailure RecordsDatabase::insert(std::span<const Attempt> attempts, bool keep) {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    WriteTransaction transaction(db, location_.engine);
    MaybeFailure error = transaction.begin();
    for (const Attempt& attempt : attempts) {
        if (error) break;
        // Prepared once per connection: on PostgreSQL each preparation is a round trip of its
        // own, and a station records thousands of attempts on one connection.
        if (!insertStatement_) {
            insertStatement_ = std::make_unique<QSqlQuery>(db);
            if (!insertStatement_->prepare(
                    QStringLiteral("INSERT INTO attempts (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                   "?, ?, ?)")
                        .arg(attemptColumns()))) {
                Failure prepareError{sqlErrorText(insertStatement_->lastError())};
                insertStatement_.reset();
                return prepareError;
            }
        }
        QSqlQuery& query = *insertStatement_;
        query.addBindValue(timeText(attempt.time));
        query.addBindValue(notNull(attempt.station));
        query.addBindValue(notNull(attempt.port));
        query.addBindValue(notNull(attempt.adapter));
        query.addBindValue(attempt.randomId ? QVariant(int(*attempt.randomId))
                                            : QVariant(QMetaType::fromType<int>()));
        query.addBindValue(notNull(attempt.profile));
        query.addBindValue(notNull(attempt.profileHash));
        query.addBindValue(settingsText(attempt.before));
        query.addBindValue(settingsText(attempt.after));
        query.addBindValue(resultWord(attempt.result));
        query.addBindValue(nullableText(attempt.reason));
        query.addBindValue(qlonglong(attempt.durationMs));
        if (!query.exec()) error = Failure{sqlErrorText(query.lastError())};
    }
    if (!error && keep) error = transaction.commit();
    return error;
}

MaybeFailure RecordsDatabase::record(const Attempt& attempt) {
    const MaybeFailure error = insert({&attempt, 1}, true);
    if (!error) return {};
    return named({QStringLiteral("cannot write the attempt: ") + error->reason});
}

MaybeFailure RecordsDatabase::recordAll(std::span<const Attempt> attempts) {
    const MaybeFailure error = insert(attempts, true);
    if (!error) return {};
    return named(
        {QStringLiteral("cannot write %1 attempts: %2").arg(attempts.size()).arg(error->reason)});
}

MaybeFailure RecordsDatabase::tryWrite() {
    Attempt probe;
    probe.time = QDateTime::currentDateTimeUtc();
    probe.station = QStringLiteral("write check");
    const MaybeFailure error = insert({&probe, 1}, false);
    if (!error) return {};
    return Failure{QStringLiteral("cannot write attempts: ") + error->reason};
}

MaybeFailure RecordsDatabase::checkWritable() {
    const MaybeFailure error = tryWrite();
    if (!error) return {};
    return named(*error);
}

OrFailure<std::optional<Attempt>> RecordsDatabase::latestPassing(std::uint16_t randomId,
                                                                 const QString& profileHash) {
    return latestPassing(randomId, std::optional<QString>(profileHash));
}

OrFailure<std::optional<Attempt>> RecordsDatabase::latestPassing(std::uint16_t randomId) {
    return latestPassing(randomId, std::optional<QString>());
}

OrFailure<std::optional<Attempt>> RecordsDatabase::latestPassing(
    std::uint16_t randomId, const std::optional<QString>& profileHash) {
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    if (!query.prepare(
            QStringLiteral("SELECT %1 FROM attempts WHERE random_id = ? AND result = 'ok'%2"
                           " ORDER BY time_utc DESC, id DESC LIMIT 1")
                .arg(attemptColumns(),
                     profileHash ? QStringLiteral(" AND profile_hash = ?") : QString()))) {
        return named(readFailure(query));
    }
    query.addBindValue(int(randomId));
    if (profileHash) query.addBindValue(*profileHash);
    auto rows = runSelect(query);
    if (const Failure* error = failureIn(rows)) return named(*error);
    auto& found = std::get<std::vector<Attempt>>(rows);
    if (found.empty()) return std::optional<Attempt>();
    return std::optional<Attempt>(std::move(found.front()));
}

OrFailure<std::vector<Attempt>> RecordsDatabase::history(const HistoryFilter& filter) {
    std::vector<Attempt> attempts;
    const MaybeFailure error =
        forEachAttempt(filter, [&](const Attempt& attempt) { attempts.push_back(attempt); });
    if (error) return *error;
    return attempts;
}

MaybeFailure RecordsDatabase::forEachAttempt(const HistoryFilter& filter,
                                             const std::function<void(const Attempt&)>& take) {
    const MaybeFailure error = readEach(filter, take);
    if (!error) return {};
    return named(*error);
}

MaybeFailure RecordsDatabase::readEach(const HistoryFilter& filter,
                                       const std::function<void(const Attempt&)>& take) {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    if (location_.engine == Engine::Sqlite) return readAttempts(db, filter, take);
    // A line's whole history may rightly take longer to read than one statement's bound: the
    // bound is lifted for this read and put back after it. Lock waits stay bounded.
    if (const MaybeFailure lifted = boundStatements(db, 0)) {
        return Failure{QStringLiteral("cannot read the records: ") + lifted->reason};
    }
    const MaybeFailure error = readAttempts(db, filter, take);
    if (error) return error;
    if (const MaybeFailure restored = boundStatements(db, kStatementMs)) {
        return Failure{QStringLiteral("cannot bound the waits: ") + restored->reason};
    }
    return {};
}

}  // namespace zarvel::records
