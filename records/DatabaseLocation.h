#pragma once

#include <QString>
#include <QStringList>

#include "records/RecordsFailure.h"

// Where the attempts are kept: an SQLite file on this machine or a PostgreSQL database that every
// station of a line shares. Parsed from the --db value; the password is never part of it (libpq
// takes it from PGPASSWORD or ~/.pgpass).
namespace zarvel::records {

enum class Engine { Sqlite, Postgresql };

struct DatabaseLocation {
    Engine engine = Engine::Sqlite;
    QString path;      // Sqlite: the file, absolute
    QString user;      // Postgresql: empty for libpq's default (PGUSER, then the login name)
    QString host;      // Postgresql: a name, an IPv4 address or an IPv6 address without brackets
    int port = 5432;   // Postgresql
    QString database;  // Postgresql
    // Postgresql: further libpq connection settings from the value's query part
    // ("sslmode=require"), each "key=value".
    QStringList options;

    // The location for messages: "sqlite:/home/op/records.sqlite",
    // "postgresql://line@[::1]:5433/records".
    QString text() const;
};

// "sqlite:PATH" (a relative PATH is taken from the working folder) or
// "postgresql://[USER@]HOST[:PORT]/DBNAME[?key=value&...]" ("postgres://" too). It fails when the
// value is not one of these, or carries a password.
OrFailure<DatabaseLocation> parseDatabaseLocation(const QString& text);

// Whether finding the default location makes its folder: a program that writes the records needs
// it, one that only reads them must leave the disk as it is.
enum class DefaultFolder { Create, LeaveAlone };

// $XDG_DATA_HOME/zarvel-console/records.sqlite (~/.local/share when XDG_DATA_HOME is unset or
// relative), its folder created unless told otherwise. It fails when there is
// no such place.
OrFailure<DatabaseLocation> defaultDatabaseLocation(DefaultFolder folder = DefaultFolder::Create);

}  // namespace zarvel::records
