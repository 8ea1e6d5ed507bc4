#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include "records/DatabaseLocation.h"

namespace zarvel::records {

// A connection of a test's own, beside the program's, to set a database up as an older or newer
// program would have left it, or to change it behind the program's back.
class RawConnection {
public:
    explicit RawConnection(const DatabaseLocation& location) {
        static int count = 0;
        name_ = QStringLiteral("records-test-raw-%1").arg(++count);
        QSqlDatabase db = QSqlDatabase::addDatabase(
            location.engine == Engine::Sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"),
            name_);
        db.setDatabaseName(location.engine == Engine::Sqlite ? location.path : location.database);
        db.setHostName(location.host);
        db.setPort(location.port);
        db.setUserName(location.user);
        db.open();
        // The server's notices ("relation already exists, skipping") are not the test's.
        if (location.engine == Engine::Postgresql)
            exec(QStringLiteral("SET client_min_messages TO warning"));
    }
    ~RawConnection() {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }
    bool exec(const QString& statement) const {
        QSqlQuery query(db());
        return query.exec(statement);
    }

private:
    QString name_;
};

}  // namespace zarvel::records
