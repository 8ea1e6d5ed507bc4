#pragma once

#include <QString>
#include <QStringList>

#include "records/DatabaseLocation.h"
#include "records/RecordsFailure.h"

// A Qt SQL connection to the records, set up the same way for the stations that write them and
// for the board that reads them.
namespace zarvel::records {

// What a connection asks of its engine beyond the location itself.
struct ConnectionOptions {
    QStringList sqlite;  // Qt's SQLite connection options
    // What SQLite opens in place of the location's file (a file: URI with parameters); empty for
    // the file itself.
    QString sqliteName;
    // libpq settings, taken after the bounds every connection has and before the location's own
    // (libpq takes the last of a setting given twice).
    QStringList postgresql;
};

// Adds the connection named `name` (Qt's driver of the location's engine, the file or the
// server) and opens it. It fails when Qt's driver is not installed or the database cannot be
// connected to; the named connection is there either way, for its owner to remove.
MaybeFailure openConnection(const DatabaseLocation& location, const QString& name,
                            const ConnectionOptions& options);

}  // namespace zarvel::records
