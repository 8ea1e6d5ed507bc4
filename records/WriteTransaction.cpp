#include "records/WriteTransaction.h"

#include <QSqlError>
#include <QSqlQuery>
#include <utility>

namespace zarvel::records {

namespace {

QString run(QSqlDatabase& db, const QString& statement) {
    QSqlQuery query(db);
    if (query.exec(statement)) return {};
    return sqlErrorText(query.lastError());
}

}  // namespace

QString sqlErrorText(const QSqlError& error) {
    QString text = error.databaseText().trimmed();
    if (text.isEmpty()) text = error.driverText().trimmed();
    if (text.isEmpty()) text = QStringLiteral("unknown database error");
    return text;
}

WriteTransaction::WriteTransaction(QSqlDatabase db, Engine engine)
    : db_(std::move(db)), engine_(engine) {}

WriteTransaction::~WriteTransaction() { rollback(); }

QString WriteTransaction::begin() {
    const QString error = run(db_, engine_ == Engine::Sqlite ? QStringLiteral("BEGIN IMMEDIATE")
                                                             : QStringLiteral("BEGIN"));
    open_ = error.isEmpty();
    return error;
}

QString WriteTransaction::commit() {
    const QString error = run(db_, QStringLiteral("COMMIT"));
    // A failed COMMIT leaves SQLite's transaction open; PostgreSQL's is over either way.
    if (error.isEmpty()) open_ = false;
    return error;
}

void WriteTransaction::rollback() {
    if (!open_) return;
    open_ = false;
    run(db_, QStringLiteral("ROLLBACK"));
}

}  // namespace zarvel::records
