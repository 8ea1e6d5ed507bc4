#include "records/Connection.h"

#include <QSqlDatabase>

#include "records/WriteTransaction.h"

namespace zarvel::records {

namespace {

// libpq's bounds on a server that stops answering: connecting, and a connection whose peer
// vanished without closing it (keepalives, and unacknowledged data on the wire). Without them
// a station would wait for ever on a dead network instead of stopping with a reason, and the
// board would hold a worker thread for ever.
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

}  // namespace

MaybeFailure openConnection(const DatabaseLocation& location, const QString& name,
                            const ConnectionOptions& options) {
    const bool sqlite = location.engine == Engine::Sqlite;
    QSqlDatabase db = QSqlDatabase::addDatabase(
        sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name);
    if (!db.isValid()) {
        return Failure{QStringLiteral("Qt's %1 driver is not installed")
                           .arg(sqlite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL"))};
    }
    if (sqlite) {
        db.setDatabaseName(options.sqliteName.isEmpty() ? location.path : options.sqliteName);
        db.setConnectOptions(options.sqlite.join(QLatin1Char(';')));
    } else {
        db.setHostName(location.host);
        db.setPort(location.port);
        db.setDatabaseName(location.database);
        db.setUserName(location.user);
        db.setConnectOptions(
            (postgresqlBounds() + options.postgresql + location.options).join(QLatin1Char(';')));
    }
    if (!db.open()) {
        return Failure{QStringLiteral("cannot connect: ") + sqlErrorText(db.lastError())};
    }
    return {};
}

}  // namespace zarvel::records
