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

// The attempts counted per hour and per day, station and result, kept up to date by triggers on
// the attempts table in the writer's own transaction, so that the line's board counts a day or a
// month from a few thousand rows instead of a million. The hours also keep their last attempt.
struct Counts {
    const char* table;
    const char* key;  // the first characters of time_utc that the counted attempts share
    int keyLength;
    bool last;
};
constexpr Counts kHours{"attempt_hours", "hour", 13, true};
constexpr Counts kDays{"attempt_days", "day", 10, false};

QString countsTable(const Counts& c) {
    return QStringLiteral(
               "CREATE TABLE %1 (%2 TEXT NOT NULL, station TEXT NOT NULL, result TEXT NOT NULL,"
               " attempts BIGINT NOT NULL%3, PRIMARY KEY (%2, station, result))")
        .arg(QLatin1String(c.table), QLatin1String(c.key),
             c.last ? QStringLiteral(", last_utc TEXT NOT NULL") : QString());
}

// The counts of the attempts already recorded.
QString countsFilled(const Counts& c) {
    return QStringLiteral(
               "INSERT INTO %1 (%2, station, result, attempts%3) SELECT substr(time_utc, 1, %4),"
               " station, result, COUNT(*)%5 FROM attempts GROUP BY substr(time_utc, 1, %4),"
               " station, result")
        .arg(QLatin1String(c.table), QLatin1String(c.key),
             c.last ? QStringLiteral(", last_utc") : QString(), QString::number(c.keyLength),
             c.last ? QStringLiteral(", MAX(time_utc)") : QString());
}

// One attempt counted in; `greatest` is the engine's name for the larger of two values.
QString countedIn(const Counts& c, const QString& greatest) {
    const QString table = QLatin1String(c.table);
    return QStringLiteral(
               "INSERT INTO %1 (%2, station, result, attempts%3) VALUES (substr(NEW.time_utc, 1,"
               " %4), NEW.station, NEW.result, 1%5) ON CONFLICT (%2, station, result) DO UPDATE"
               " SET attempts = %1.attempts + 1%6; ")
        .arg(table, QLatin1String(c.key), c.last ? QStringLiteral(", last_utc") : QString(),
             QString::number(c.keyLength), c.last ? QStringLiteral(", NEW.time_utc") : QString(),
             c.last ? QStringLiteral(", last_utc = %1(%2.last_utc, excluded.last_utc)")
                          .arg(greatest, table)
                    : QString());
}

// An attempt taken away (records pruned by hand) counted out; an hour's last attempt is read anew
// from the hour's times, written in full so that any collation orders them alike.
QString countedOut(const Counts& c) {
    const QString match = QStringLiteral(
                              " WHERE %1 = substr(OLD.time_utc, 1, %2) AND station = OLD.station"
                              " AND result = OLD.result")
                              .arg(QLatin1String(c.key), QString::number(c.keyLength));
    const QString newLast = QStringLiteral(
        ", last_utc = coalesce((SELECT max(time_utc) FROM attempts WHERE station = OLD.station"
        " AND result = OLD.result AND time_utc >= substr(OLD.time_utc, 1, 13) || ':00:00.000Z'"
        " AND time_utc <= substr(OLD.time_utc, 1, 13) || ':59:59.999Z'), '')");
    return QStringLiteral(
               "UPDATE %1 SET attempts = attempts - 1%2%3; DELETE FROM %1%3 AND "
               "attempts <= 0;")
        .arg(QLatin1String(c.table), c.last ? newLast : QString(), match);
}

// On SQLite each table's count is in its index by station, so that every total comes from the
// index alone. PostgreSQL keeps a count's new version in the same page (a heap-only update) when
// no index holds the count and the page has room: its indexes leave the count out, and its
// tables leave room.
QString countsByStation(const Counts& c, Engine engine) {
    return QStringLiteral("CREATE INDEX %1_by_station ON %1 (station, result, %2%3)")
        .arg(QLatin1String(c.table), QLatin1String(c.key),
             engine == Engine::Sqlite ? QStringLiteral(", attempts") : QString());
}

QStringList sqliteCounts() {
    return {countsByStation(kHours, Engine::Sqlite), countsByStation(kDays, Engine::Sqlite),
            QStringLiteral("CREATE TRIGGER attempts_counted_in AFTER INSERT ON attempts BEGIN ") +
                countedIn(kHours, QStringLiteral("max")) + countedIn(kDays, QStringLiteral("max")) +
                QStringLiteral(" END"),
            QStringLiteral("CREATE TRIGGER attempts_counted_out AFTER DELETE ON attempts BEGIN ") +
                countedOut(kHours) + countedOut(kDays) + QStringLiteral(" END")};
}

QStringList postgresqlCounts() {
    QStringList statements;
    for (const Counts& c : {kHours, kDays}) {
        statements
            << QStringLiteral("ALTER TABLE %1 SET (fillfactor = 70)").arg(QLatin1String(c.table))
            << countsByStation(c, Engine::Postgresql);
    }
    const auto trigger = [](const char* name, const char* event, const QString& body) {
        return QStringList{
            QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN %2"
                           " RETURN NULL; END $$")
                .arg(QLatin1String(name), body),
            QStringLiteral("CREATE TRIGGER %1 AFTER %2 ON attempts FOR EACH ROW EXECUTE FUNCTION"
                           " %1()")
                .arg(QLatin1String(name), QLatin1String(event))};
    };
    statements << trigger("attempts_counted_in", "INSERT",
                          countedIn(kHours, QStringLiteral("greatest")) +
                              countedIn(kDays, QStringLiteral("greatest")))
               << trigger("attempts_counted_out", "DELETE", countedOut(kHours) + countedOut(kDays));
    return statements;
}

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
        // The line's board: the attempts counted per hour and per day (above), the figures of
        // the parts of an hour from one index without the table, the failures' reasons from a
        // small index of their own, and a station's attempts without reading the others'. The
        // index by time alone is the first column of the new one.
        {3,
         {QStringLiteral(
              "CREATE INDEX attempts_by_time_station ON attempts (time_utc, station, result)"),
          QStringLiteral("CREATE INDEX attempts_failed_by_time ON attempts (time_utc, reason)"
                         " WHERE result = 'failed'"),
          QStringLiteral("CREATE INDEX attempts_by_station ON attempts (station, time_utc)"),
          QStringLiteral("DROP INDEX attempts_by_time"), countsTable(kHours), countsFilled(kHours),
          countsTable(kDays), countsFilled(kDays)},
         sqliteCounts(),
         postgresqlCounts()},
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

// Nothing when the query ran; otherwise the database's reason.
MaybeFailure outcome(const QSqlQuery& query, bool ran) {
    if (ran) return {};
    return Failure{sqlErrorText(query.lastError())};
}

MaybeFailure exec(QSqlDatabase& db, const QString& statement) {
    QSqlQuery query(db);
    const bool ran = query.exec(statement);
    return outcome(query, ran);
}

// A key of our own for PostgreSQL's transaction-scoped advisory lock, so that two stations
// starting at once do not both create the tables.
constexpr qint64 kSchemaLockKey = 0x5a41525645;  // "ZARVE"

MaybeFailure lockSchema(QSqlDatabase& db, Engine engine) {
    if (engine != Engine::Postgresql) return {};  // BEGIN IMMEDIATE already holds SQLite's lock
    // An upgrade may rightly take longer than the session's bound on a statement (an index made
    // over a long history): the bound is lifted for its transaction only. Lock waits, this one
    // included, stay bounded.
    if (MaybeFailure error = exec(db, QStringLiteral("SET LOCAL statement_timeout = 0"))) {
        return error;
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
    query.addBindValue(kSchemaLockKey);
    const bool ran = query.exec();
    return outcome(query, ran);
}

Failure newerSchemaFailure(int stored) {
    return {QStringLiteral(
                "the records database has schema version %1, newer than version %2 that this "
                "program knows: use a newer version of the program")
                .arg(stored)
                .arg(currentSchemaVersion())};
}

MaybeFailure applySteps(QSqlDatabase& db, Engine engine, int from, int to) {
    for (const Migration& step : migrations()) {
        if (step.version <= from || step.version > to) continue;
        const QStringList& own = engine == Engine::Sqlite ? step.sqliteOnly : step.postgresqlOnly;
        for (const QString& statement : step.statements + own) {
            if (const MaybeFailure error = exec(db, engineSql(statement, engine))) {
                return Failure{QStringLiteral("cannot upgrade the records to schema version %1: %2")
                                   .arg(step.version)
                                   .arg(error->reason)};
            }
        }
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE schema_version SET version = ?"));
    query.addBindValue(to);
    const bool ran = query.exec();
    return outcome(query, ran);
}

}  // namespace

int currentSchemaVersion() { return migrations().back().version; }

int storedSchemaVersion(QSqlDatabase db) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT version FROM schema_version"))) return -1;
    return query.next() ? query.value(0).toInt() : 0;
}

MaybeFailure upgradeSchema(QSqlDatabase db, Engine engine, int targetVersion) {
    // A schema already in place needs no lock nor the right to create tables, which a station's
    // database user may well not have.
    const int found = storedSchemaVersion(db);
    if (found > currentSchemaVersion()) return newerSchemaFailure(found);
    if (found >= targetVersion) return {};

    WriteTransaction transaction(db, engine);
    MaybeFailure error = transaction.begin();
    if (!error) error = lockSchema(db, engine);
    if (!error) {
        error = exec(
            db,
            QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
    }
    if (error) return Failure{QStringLiteral("cannot use the records database: ") + error->reason};

    int stored = storedSchemaVersion(db);
    if (stored < 0) return Failure{QStringLiteral("cannot read the records' schema version")};
    if (stored > currentSchemaVersion()) return newerSchemaFailure(stored);
    if (stored >= targetVersion) return {};
    if (stored == 0) {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"))) {
            return Failure{sqlErrorText(query.lastError())};
        }
    }
    error = applySteps(db, engine, stored, targetVersion);
    if (!error) error = transaction.commit();
    return error;
}

OrFailure<int> readableSchemaVersion(QSqlDatabase db) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT version FROM schema_version"))) {
        return Failure{
            QStringLiteral("cannot read the records' schema version (has a station recorded "
                           "there yet?): ") +
            sqlErrorText(query.lastError())};
    }
    const int found = query.next() ? query.value(0).toInt() : 0;
    if (found > currentSchemaVersion()) return newerSchemaFailure(found);
    if (found == 0) {
        return Failure{
            QStringLiteral("the records database has no attempts table yet: no station has "
                           "recorded there")};
    }
    return found;
}

}  // namespace zarvel::records
