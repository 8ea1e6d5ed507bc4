#include "records/Schema.h"

#include <QSqlQuery>
#include <QStringList>
#include <vector>

#include "records/WriteTransaction.h"

namespace zarvel::records {

namespace {

// Where the two engines spell a column differently, the statement says %ID% and each engine
// puts in its own words for an automatically numbered key. Where they differ more (a trigger),
// each engine has statements of its own, run after the common ones.
struct Migration {
    int version = 0;
    QStringList statements;
    QStringList sqliteOnly{};
    QStringList postgresqlOnly{};
};

// The attempts per hour, station and result, kept up to date by triggers on the attempts table
// in the writer's own transaction, so that the line's board counts a day or a month from a few
// thousand rows instead of a million.
const QString kHourCountInsert = QStringLiteral(
    "INSERT INTO attempt_hours (hour, station, result, attempts, last_utc)"
    " VALUES (substr(NEW.time_utc, 1, 13), NEW.station, NEW.result, 1, NEW.time_utc)"
    " ON CONFLICT (hour, station, result) DO UPDATE"
    " SET attempts = attempt_hours.attempts + 1,"
    " last_utc = %1(attempt_hours.last_utc, excluded.last_utc)");
// An attempt taken away (records pruned by hand) is counted out, and its hour's last attempt read
// anew from the hour's times, written in full so that any collation orders them alike.
const QString kHourCountDelete = QStringLiteral(
    "UPDATE attempt_hours SET attempts = attempts - 1, last_utc = coalesce(("
    "SELECT max(time_utc) FROM attempts WHERE station = OLD.station AND result = OLD.result"
    " AND time_utc >= substr(OLD.time_utc, 1, 13) || ':00:00.000Z'"
    " AND time_utc <= substr(OLD.time_utc, 1, 13) || ':59:59.999Z'), '')"
    " WHERE hour = substr(OLD.time_utc, 1, 13) AND station = OLD.station"
    " AND result = OLD.result;"
    " DELETE FROM attempt_hours WHERE hour = substr(OLD.time_utc, 1, 13)"
    " AND station = OLD.station AND result = OLD.result AND attempts <= 0;");

// Every step from an empty database to the current schema. A released step is never changed: a
// change is a new step.
const std::vector<Migration>& migrations() {
    static const std::vector<Migration> steps = {
        {1,
         {QStringLiteral("CREATE TABLE attempts ("
                         " id %ID%,"
                         " time_utc TEXT NOT NULL,"
                         " station TEXT NOT NULL,"
                         " port TEXT NOT NULL,"
                         " adapter TEXT NOT NULL,"
                         " random_id INTEGER,"
                         " profile TEXT NOT NULL,"
                         " profile_hash TEXT NOT NULL,"
                         " settings_before TEXT,"
                         " settings_after TEXT,"
                         " result TEXT NOT NULL CHECK (result IN"
                         "  ('ok', 'failed', 'already-done', 'interrupted')),"
                         " reason TEXT,"
                         " duration_ms BIGINT NOT NULL)")}},
        // The "already done?" question and the history of one module, and the history by time,
        // without reading the whole table.
        {2,
         {QStringLiteral("CREATE INDEX attempts_by_module ON attempts (random_id, time_utc)"),
          QStringLiteral("CREATE INDEX attempts_by_time ON attempts (time_utc)")}},
        // The line's board: the attempts per hour (above), the figures of the hours not whole
        // from one index without the table, the failures' reasons from a small index of their
        // own, and a station's attempts without reading the others'. The index by time alone is
        // the first column of the new one.
        {3,
         {QStringLiteral(
              "CREATE INDEX attempts_by_time_station ON attempts (time_utc, station, result)"),
          QStringLiteral("CREATE INDEX attempts_failed_by_time ON attempts (time_utc, reason)"
                         " WHERE result = 'failed'"),
          QStringLiteral("CREATE INDEX attempts_by_station ON attempts (station, time_utc)"),
          QStringLiteral("DROP INDEX attempts_by_time"),
          QStringLiteral("CREATE TABLE attempt_hours ("
                         " hour TEXT NOT NULL,"
                         " station TEXT NOT NULL,"
                         " result TEXT NOT NULL,"
                         " attempts BIGINT NOT NULL,"
                         " last_utc TEXT NOT NULL,"
                         " PRIMARY KEY (hour, station, result))"),
          QStringLiteral("INSERT INTO attempt_hours (hour, station, result, attempts, last_utc)"
                         " SELECT substr(time_utc, 1, 13), station, result, COUNT(*),"
                         " MAX(time_utc) FROM attempts"
                         " GROUP BY substr(time_utc, 1, 13), station, result")},
         // A list's total: a station's (and a result's) hours without reading the others', and
         // on SQLite every hour from the index alone. PostgreSQL keeps each count's new version
         // in the same page (a heap-only update) when no index holds the count and the page has
         // room, so its table stays small without that.
         {QStringLiteral("CREATE INDEX attempt_hours_by_station"
                         " ON attempt_hours (station, result, hour, attempts)"),
          QStringLiteral("CREATE TRIGGER attempt_hours_insert AFTER INSERT ON attempts BEGIN ") +
              kHourCountInsert.arg(QStringLiteral("max")) + QStringLiteral("; END"),
          QStringLiteral("CREATE TRIGGER attempt_hours_delete AFTER DELETE ON attempts BEGIN ") +
              kHourCountDelete + QStringLiteral(" END")},
         {QStringLiteral("ALTER TABLE attempt_hours SET (fillfactor = 70)"),
          QStringLiteral(
              "CREATE INDEX attempt_hours_by_station ON attempt_hours (station, result, hour)"),
          QStringLiteral("CREATE FUNCTION attempt_hours_insert() RETURNS trigger LANGUAGE plpgsql"
                         " AS $$ BEGIN ") +
              kHourCountInsert.arg(QStringLiteral("greatest")) +
              QStringLiteral("; RETURN NULL; END $$"),
          QStringLiteral("CREATE TRIGGER attempt_hours_insert AFTER INSERT ON attempts"
                         " FOR EACH ROW EXECUTE FUNCTION attempt_hours_insert()"),
          QStringLiteral("CREATE FUNCTION attempt_hours_delete() RETURNS trigger LANGUAGE plpgsql"
                         " AS $$ BEGIN ") +
              kHourCountDelete + QStringLiteral(" RETURN NULL; END $$"),
          QStringLiteral("CREATE TRIGGER attempt_hours_delete AFTER DELETE ON attempts"
                         " FOR EACH ROW EXECUTE FUNCTION attempt_hours_delete()")}},
    };
    return steps;
}

QString engineSql(QString statement, Engine engine) {
    return statement.replace(
        QStringLiteral("%ID%"),
        engine == Engine::Sqlite
            ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
            : QStringLiteral("BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY"));
}

QString exec(QSqlDatabase& db, const QString& statement) {
    QSqlQuery query(db);
    return query.exec(statement) ? QString() : sqlErrorText(query.lastError());
}

// A key of our own for PostgreSQL's transaction-scoped advisory lock, so that two stations
// starting at once do not both create the tables.
constexpr qint64 kSchemaLockKey = 0x5a41525645;  // "ZARVE"

QString lockSchema(QSqlDatabase& db, Engine engine) {
    if (engine != Engine::Postgresql) return {};  // BEGIN IMMEDIATE already holds SQLite's lock
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
    query.addBindValue(kSchemaLockKey);
    return query.exec() ? QString() : sqlErrorText(query.lastError());
}

QString newerSchemaMessage(int stored) {
    return QStringLiteral(
               "the records database has schema version %1, newer than version %2 that this "
               "program knows: use a newer version of the program")
        .arg(stored)
        .arg(currentSchemaVersion());
}

QString applySteps(QSqlDatabase& db, Engine engine, int from, int to) {
    for (const Migration& step : migrations()) {
        if (step.version <= from || step.version > to) continue;
        const QStringList& own = engine == Engine::Sqlite ? step.sqliteOnly : step.postgresqlOnly;
        for (const QString& statement : step.statements + own) {
            const QString error = exec(db, engineSql(statement, engine));
            if (!error.isEmpty()) {
                return QStringLiteral("cannot upgrade the records to schema version %1: %2")
                    .arg(step.version)
                    .arg(error);
            }
        }
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE schema_version SET version = ?"));
    query.addBindValue(to);
    return query.exec() ? QString() : sqlErrorText(query.lastError());
}

}  // namespace

int currentSchemaVersion() { return migrations().back().version; }

int storedSchemaVersion(QSqlDatabase db) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT version FROM schema_version"))) return -1;
    return query.next() ? query.value(0).toInt() : 0;
}

QString upgradeSchema(QSqlDatabase db, Engine engine, int targetVersion) {
    // A schema already in place needs no lock nor the right to create tables, which a station's
    // database user may well not have.
    const int found = storedSchemaVersion(db);
    if (found > currentSchemaVersion()) return newerSchemaMessage(found);
    if (found >= targetVersion) return {};

    WriteTransaction transaction(db, engine);
    QString error = transaction.begin();
    if (error.isEmpty()) error = lockSchema(db, engine);
    if (error.isEmpty()) {
        error = exec(
            db,
            QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
    }
    if (!error.isEmpty()) return QStringLiteral("cannot use the records database: ") + error;

    int stored = storedSchemaVersion(db);
    if (stored < 0) return QStringLiteral("cannot read the records' schema version");
    if (stored > currentSchemaVersion()) return newerSchemaMessage(stored);
    if (stored >= targetVersion) return {};
    if (stored == 0) {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"))) {
            return sqlErrorText(query.lastError());
        }
    }
    error = applySteps(db, engine, stored, targetVersion);
    if (error.isEmpty()) error = transaction.commit();
    return error;
}

std::variant<int, QString> readableSchemaVersion(QSqlDatabase db) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT version FROM schema_version"))) {
        return QStringLiteral(
                   "cannot read the records' schema version (has a station recorded "
                   "there yet?): ") +
               sqlErrorText(query.lastError());
    }
    const int found = query.next() ? query.value(0).toInt() : 0;
    if (found > currentSchemaVersion()) return newerSchemaMessage(found);
    if (found == 0) {
        return QStringLiteral(
            "the records database has no attempts table yet: no station has "
            "recorded there");
    }
    return found;
}

}  // namespace zarvel::records
