#include "records/RecordsDatabase.h"

#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <atomic>

#include "records/AttemptRow.h"
#include "records/Schema.h"
#include "records/WriteTransaction.h"

namespace zarvel::records {

namespace {

// How long an SQLite writer waits for another to finish before it gives up. Each writer holds
// the lock for one short insert, so reaching this means something is wrong, not busy.
constexpr int kSqliteBusyTimeoutMs = 10000;

// libpq's bounds on a server that stops answering: connecting, and a connection whose peer
// vanished without closing it (keepalives, and unacknowledged data on the wire). Without them
// a station would wait for ever on a dead network instead of stopping with a reason.
const QStringList& postgresqlBounds() {
    static const QStringList bounds = {
        QStringLiteral("connect_timeout=10"),
        QStringLiteral("keepalives=1"),
        QStringLiteral("keepalives_idle=10"),
        QStringLiteral("keepalives_interval=3"),
        QStringLiteral("keepalives_count=3"),
        QStringLiteral("tcp_user_timeout=20000"),
        QStringLiteral("application_name=zarvel-console"),
    };
    return bounds;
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

std::variant<std::vector<Attempt>, QString> runSelect(QSqlQuery& query) {
    if (!query.exec()) {
        return QStringLiteral("cannot read the records: ") + sqlErrorText(query.lastError());
    }
    std::vector<Attempt> attempts;
    while (query.next()) attempts.push_back(attemptFrom(query));
    return attempts;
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

std::variant<std::unique_ptr<RecordsDatabase>, QString> RecordsDatabase::open(
    const DatabaseLocation& location) {
    std::unique_ptr<RecordsDatabase> records(new RecordsDatabase(location, nextConnectionName()));
    QString error = records->connect();
    if (error.isEmpty()) {
        error =
            upgradeSchema(QSqlDatabase::database(records->connectionName_, false), location.engine);
    }
    if (error.isEmpty()) error = records->checkWritable();
    if (!error.isEmpty()) return QStringLiteral("%1: %2").arg(location.text(), error);
    return records;
}

QString RecordsDatabase::connect() {
    const bool sqlite = location_.engine == Engine::Sqlite;
    QSqlDatabase db = QSqlDatabase::addDatabase(
        sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), connectionName_);
    if (!db.isValid()) {
        return QStringLiteral("Qt's %1 driver is not installed")
            .arg(sqlite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL"));
    }
    if (sqlite) {
        db.setDatabaseName(location_.path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyTimeoutMs));
    } else {
        db.setHostName(location_.host);
        db.setPort(location_.port);
        db.setDatabaseName(location_.database);
        db.setUserName(location_.user);
        db.setConnectOptions((postgresqlBounds() + location_.options).join(QLatin1Char(';')));
    }
    if (!db.open()) return QStringLiteral("cannot connect: ") + sqlErrorText(db.lastError());
    if (!sqlite) {
        // The server's notices ("relation already exists, skipping") are not for the operator.
        QSqlQuery quiet(db);
        quiet.exec(QStringLiteral("SET client_min_messages TO warning"));
        return {};
    }
    // Write-ahead logging lets readers go on while one writer writes, and several processes
    // share the file with short waits instead of failures.
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !query.next() ||
        query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        return QStringLiteral("cannot switch the file to write-ahead logging: ") +
               sqlErrorText(query.lastError());
    }
    return {};
}

QString RecordsDatabase::insert(std::span<const Attempt> attempts, bool keep) {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    WriteTransaction transaction(db, location_.engine);
    QString error = transaction.begin();
    for (const Attempt& attempt : attempts) {
        if (!error.isEmpty()) break;
        // Prepared once per connection: on PostgreSQL each preparation is a round trip of its
        // own, and a station records thousands of attempts on one connection.
        if (!insertStatement_) {
            insertStatement_ = std::make_unique<QSqlQuery>(db);
            if (!insertStatement_->prepare(
                    QStringLiteral("INSERT INTO attempts (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                   "?, ?, ?)")
                        .arg(attemptColumns()))) {
                const QString prepareError = sqlErrorText(insertStatement_->lastError());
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
        if (!query.exec()) error = sqlErrorText(query.lastError());
    }
    if (error.isEmpty() && keep) error = transaction.commit();
    return error;
}

QString RecordsDatabase::record(const Attempt& attempt) {
    const QString error = insert({&attempt, 1}, true);
    if (error.isEmpty()) return {};
    return QStringLiteral("cannot write the attempt to %1: %2").arg(location_.text(), error);
}

QString RecordsDatabase::recordAll(std::span<const Attempt> attempts) {
    const QString error = insert(attempts, true);
    if (error.isEmpty()) return {};
    return QStringLiteral("cannot write %1 attempts to %2: %3")
        .arg(attempts.size())
        .arg(location_.text(), error);
}

QString RecordsDatabase::checkWritable() {
    Attempt probe;
    probe.time = QDateTime::currentDateTimeUtc();
    probe.station = QStringLiteral("write check");
    const QString error = insert({&probe, 1}, false);
    if (error.isEmpty()) return {};
    return QStringLiteral("cannot write attempts: ") + error;
}

std::variant<std::optional<Attempt>, QString> RecordsDatabase::latestPassing(
    std::uint16_t randomId, const QString& profileHash) {
    return latestPassing(randomId, std::optional<QString>(profileHash));
}

std::variant<std::optional<Attempt>, QString> RecordsDatabase::latestPassing(
    std::uint16_t randomId) {
    return latestPassing(randomId, std::optional<QString>());
}

std::variant<std::optional<Attempt>, QString> RecordsDatabase::latestPassing(
    std::uint16_t randomId, const std::optional<QString>& profileHash) {
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    query.prepare(QStringLiteral("SELECT %1 FROM attempts WHERE random_id = ? AND result = 'ok'%2"
                                 " ORDER BY time_utc DESC, id DESC LIMIT 1")
                      .arg(attemptColumns(),
                           profileHash ? QStringLiteral(" AND profile_hash = ?") : QString()));
    query.addBindValue(int(randomId));
    if (profileHash) query.addBindValue(*profileHash);
    auto rows = runSelect(query);
    if (auto* error = std::get_if<QString>(&rows)) return *error;
    auto& found = std::get<std::vector<Attempt>>(rows);
    if (found.empty()) return std::optional<Attempt>();
    return std::optional<Attempt>(std::move(found.front()));
}

std::variant<std::vector<Attempt>, QString> RecordsDatabase::history(const HistoryFilter& filter) {
    std::vector<Attempt> attempts;
    const QString error =
        forEachAttempt(filter, [&](const Attempt& attempt) { attempts.push_back(attempt); });
    if (!error.isEmpty()) return error;
    return attempts;
}

QString RecordsDatabase::forEachAttempt(const HistoryFilter& filter,
                                        const std::function<void(const Attempt&)>& take) {
    QStringList conditions;
    if (filter.randomId) conditions << QStringLiteral("random_id = ?");
    if (filter.station) conditions << QStringLiteral("station = ?");
    if (filter.since) conditions << QStringLiteral("time_utc >= ?");
    if (filter.failedOnly) conditions << QStringLiteral("result IN ('failed', 'interrupted')");
    const QString where =
        conditions.isEmpty() ? QString()
                             : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    query.setForwardOnly(true);  // rows are not kept once handed over
    query.prepare(QStringLiteral("SELECT %1 FROM attempts%2 ORDER BY time_utc DESC, id DESC")
                      .arg(attemptColumns(), where));
    if (filter.randomId) query.addBindValue(int(*filter.randomId));
    if (filter.station) query.addBindValue(*filter.station);
    if (filter.since) query.addBindValue(timeText(*filter.since));
    if (!query.exec()) {
        return QStringLiteral("cannot read the records: ") + sqlErrorText(query.lastError());
    }
    while (query.next()) take(attemptFrom(query));
    if (query.lastError().isValid()) {
        return QStringLiteral("cannot read the records: ") + sqlErrorText(query.lastError());
    }
    return {};
}

QStringList postgresqlConnectionBounds() { return postgresqlBounds(); }

}  // namespace zarvel::records
