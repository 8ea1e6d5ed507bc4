/*
 * Parses the text of a records database address into a DatabaseLocation, either an SQLite file or
 * a PostgreSQL server. It also writes a location back as text and finds the default SQLite file
 * under the user's data folder. parseDatabaseLocation picks the parser by prefix. parsePostgresql
 * checks the URL part by part, refuses any password and turns query items into libpq settings.
 * defaultDatabaseLocation builds on dataHome and may create the folder before naming the file.
 */
#include "records/DatabaseLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

namespace zarvel::records {

namespace {

// The port a postgresql address gets when it names none.
constexpr int kDefaultPostgresqlPort = 5432;

QString passwordAdvice() {
    return QStringLiteral(
        "a password does not belong in the database address, where other users of the machine "
        "can read it: put it in PGPASSWORD or ~/.pgpass");
}

OrFailure<DatabaseLocation> parseSqlite(const QString& path) {
    if (path.isEmpty())
        return Failure{QStringLiteral("sqlite: needs a file name, as in sqlite:PATH")};
    DatabaseLocation location;
    location.engine = Engine::Sqlite;
    // Made absolute against the current directory, so a relative name keeps naming the same file
    // if the directory changes later.
    location.path = QFileInfo(path).absoluteFilePath();
    return location;
}

OrFailure<DatabaseLocation> parsePostgresql(const QString& text) {
    // StrictMode makes invalid characters or bad percent-encoding fail the address instead of
    // being corrected.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return Failure{
            QStringLiteral("cannot read the database address: %1").arg(url.errorString())};
    }
    // "USER:PASSWORD@", even with an empty password, is refused rather than ignored.
    if (!url.password().isEmpty() || url.userInfo().contains(QLatin1Char(':'))) {
        return Failure{passwordAdvice()};
    }
    DatabaseLocation location;
    location.engine = Engine::Postgresql;
    location.user = url.userName();
    location.host = url.host();
    location.port = url.port(kDefaultPostgresqlPort);
    // The path without its leading slash: /rec gives rec, while /a/b gives a/b, which is refused
    // below.
    location.database = url.path().mid(1);
    if (location.host.isEmpty())
        return Failure{QStringLiteral("the database address names no server")};
    if (location.database.isEmpty() || location.database.contains(QLatin1Char('/'))) {
        return Failure{
            QStringLiteral("the database address needs one database name after the server, "
                           "as in postgresql://USER@HOST/DBNAME")};
    }
    // isNull rather than isEmpty, so a bare trailing # with nothing after it is refused too.
    if (!url.fragment().isNull())
        return Failure{QStringLiteral("the database address takes no '#' part")};
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("password")) return Failure{passwordAdvice()};
        // openConnection joins the settings with ; into the connect options, so a space or ; in a
        // value would break the setting apart.
        if (key.isEmpty() || value.isEmpty() || value.contains(QLatin1Char(' ')) ||
            value.contains(QLatin1Char(';'))) {
            return Failure{
                QStringLiteral("the database address has a bad setting \"%1=%2\"").arg(key, value)};
        }
        // Each query item becomes one libpq setting; for example, ?sslmode=require gives
        // sslmode=require.
        location.options.append(key + QLatin1Char('=') + value);
    }
    return location;
}

// XDG_DATA_HOME when it is absolute, else ~/.local/share, as the XDG rules say.
QString dataHome() {
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
    const QString home = qEnvironmentVariable("HOME");
    // With neither variable usable, the empty result makes defaultDatabaseLocation fail.
    if (home.isEmpty()) return {};
    return home + QStringLiteral("/.local/share");
}

}  // namespace

QString DatabaseLocation::text() const {
    if (engine == Engine::Sqlite) return QStringLiteral("sqlite:") + path;
    // An IPv6 host such as ::1 is bracketed, so that its colons stay apart from the port's.
    const QString shownHost =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    const QString userPart = user.isEmpty() ? QString() : user + QLatin1Char('@');
    return QStringLiteral("postgresql://%1%2:%3/%4")
        .arg(userPart, shownHost)
        .arg(port)
        .arg(database);
}

OrFailure<DatabaseLocation> parseDatabaseLocation(const QString& text) {
    // mid(7) drops the seven characters of sqlite:, so sqlite:rec.db hands rec.db to parseSqlite.
    if (text.startsWith(QLatin1String("sqlite:"))) return parseSqlite(text.mid(7));
    if (text.startsWith(QLatin1String("postgresql://")) ||
        text.startsWith(QLatin1String("postgres://"))) {
        // The whole text goes to QUrl, so the scheme is not checked again and both prefixes parse
        // alike.
        return parsePostgresql(text);
    }
    return Failure{QStringLiteral("\"%1\" is not a database: give sqlite:PATH or "
                                  "postgresql://USER@HOST[:PORT]/DBNAME")
                       .arg(text)};
}

OrFailure<DatabaseLocation> defaultDatabaseLocation(DefaultFolder folderChoice) {
    const QString home = dataHome();
    if (home.isEmpty()) {
        return Failure{
            QStringLiteral("neither XDG_DATA_HOME nor HOME is set: give the records database "
                           "with --db")};
    }
    const QString folder = home + QStringLiteral("/zarvel-console");
    // mkpath also succeeds when the folder already exists; without Create nothing is made, and the
    // folder or file may not exist yet.
    if (folderChoice == DefaultFolder::Create && !QDir().mkpath(folder)) {
        return Failure{QStringLiteral("cannot create the folder %1").arg(folder)};
    }
    DatabaseLocation location;
    location.engine = Engine::Sqlite;
    location.path = folder + QStringLiteral("/records.sqlite");
    return location;
}

}  // namespace zarvel::records
