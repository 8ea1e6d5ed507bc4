#include "records/WriteTransaction.h"

#include <QSqlError>
#include <QSqlQuery>
#include <utility>

namespace zarvel::records {

namespace {

QSqlError execute(QSqlDatabase& db, const QString& statement) {
    QSqlQuery query(db);
    query.exec(statement);
    return query.lastError();
}

MaybeFailure run(QSqlDatabase& db, const QString& statement) {
    const QSqlError error = execute(db, statement);
    if (error.isValid()) return Failure{sqlErrorText(error)};
    return {};
}

// SQLite's count of changes that other connections committed to the file; -1 when it cannot be
// read.
int committedElsewhere(QSqlDatabase& db) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA data_version")) || !query.next()) return -1;
    return query.value(0).toInt();
}

}  // namespace

QString sqlErrorText(const QSqlError& error) {
    QString text = error.databaseText().trimmed();
    if (text.isEmpty()) text = error.driverText().trimmed();
    if (text.isEmpty()) text = QStringLiteral("unknown database error");
    return text;
}

bool sqliteBusy(const QSqlError& error) {
    return error.nativeErrorCode() == QLatin1String("5");  // SQLITE_BUSY
}

WriteTransaction::WriteTransaction(QSqlDatabase db, Engine engine)
    : db_(std::move(db)), engine_(engine) {}

WriteTransaction::~WriteTransaction() { rollback(); }

MaybeFailure WriteTransaction::begin() {
    if (engine_ == Engine::Postgresql) {
        MaybeFailure error = run(db_, QStringLiteral("BEGIN"));
        open_ = !error;
        return error;
    }
    // SQLite's busy wait ends after its bound even when the lock only changed hands meanwhile:
    // writers that record one attempt after another take it before one that has waited long.
    // So the wait goes on while other writers commit, and ends once none has for the bound:
    // then someone holds the lock (a long transaction, a lock taken by hand).
    for (;;) {
        const int before = committedElsewhere(db_);
        const QSqlError error = execute(db_, QStringLiteral("BEGIN IMMEDIATE"));
        open_ = !error.isValid();
        if (open_) return {};
        if (!sqliteBusy(error) || before < 0 || committedElsewhere(db_) == before) {
            return Failure{sqlErrorText(error)};
        }
    }
}

MaybeFailure WriteTransaction::commit() {
    MaybeFailure error = run(db_, QStringLiteral("COMMIT"));
    // A failed COMMIT leaves SQLite's transaction open; PostgreSQL's is over either way.
    if (!error) open_ = false;
    return error;
}

void WriteTransaction::rollback() {
    if (!open_) return;
    open_ = false;
    // A rollback that fails leaves nothing more to do: what made the transaction end unfinished
    // has already been reported.
    (void)run(db_, QStringLiteral("ROLLBACK"));
}

}  // namespace zarvel::records
