#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include "records/DatabaseLocation.h"
#include "records/RecordsFailure.h"

namespace zarvel::records {

// A transaction that writes, rolled back unless committed. On SQLite it takes the write lock at
// the start (BEGIN IMMEDIATE): a transaction that only asked for it at its first write could find
// another writer holding it and fail at once, where waiting at the start lets the busy timeout
// work. It waits while other writers take turns with the lock, and fails once one has held it
// for the busy timeout.
class WriteTransaction {
public:
    WriteTransaction(QSqlDatabase db, Engine engine);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    // Each fails with the database's reason.
    MaybeFailure begin();
    MaybeFailure commit();
    void rollback();

private:
    QSqlDatabase db_;
    Engine engine_;
    bool open_ = false;
};

// The reason the last statement of `query`, or the connection, failed, for people.
QString sqlErrorText(const QSqlError& error);

// Whether SQLite refused a statement because another connection holds the file's lock.
bool sqliteBusy(const QSqlError& error);

}  // namespace zarvel::records
