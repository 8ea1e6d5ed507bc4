#pragma once

#include <QString>

#include "records/Attempt.h"

class QSqlQuery;

// An attempt as a row of the attempts table: the columns that hold it, in the order that both
// the writer and the readers of the records use.
namespace zarvel::records {

// "time_utc, station, port, ..., duration_ms": the columns of an attempt, for SELECT and INSERT.
const QString& attemptColumns();

// The attempt held in the first columns of the query's current row, selected as attemptColumns()
// names them.
Attempt attemptFrom(const QSqlQuery& row);

}  // namespace zarvel::records
