#pragma once

#include <QSqlDatabase>
#include <QString>

#include "records/DatabaseLocation.h"
#include "records/RecordsFailure.h"

// The attempts table and its schema version, the same on SQLite and PostgreSQL. The program
// creates and upgrades it; upgrades only go forward, one numbered step after another.
namespace zarvel::records {

// The schema version this program writes and reads.
int currentSchemaVersion();

// Brings the database up to `targetVersion` (at most currentSchemaVersion(); lower only for tests
// that need an older database), in one transaction that several stations may run at once.
// Fails with the reason when it cannot, which includes a database whose schema is newer than this
// program's.
MaybeFailure upgradeSchema(QSqlDatabase db, Engine engine,
                           int targetVersion = currentSchemaVersion());

// The database's schema version: 0 when it has none yet, -1 when it cannot be read.
int storedSchemaVersion(QSqlDatabase db);

// The schema version of a database that is only read, which is never created nor upgraded: an
// older version is read as it is (its queries only lack the later indexes). It fails when there
// is nothing to read yet or the schema is newer than this program's.
OrFailure<int> readableSchemaVersion(QSqlDatabase db);

}  // namespace zarvel::records
