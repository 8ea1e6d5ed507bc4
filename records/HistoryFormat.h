#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <cstdint>

#include "records/Attempt.h"
#include "records/RecordsFailure.h"

// The history of attempts as programs read it, one attempt per line: a JSON object, or a CSV row
// under a header row with the same columns; and the history's filters as a user writes them.
namespace zarvel::records {

// {"time", "station", "port", "adapter", "random-id", "profile", "profile-hash", "result",
//  "reason", "before", "after", "duration-ms"}: the random ID a number as `get --json` prints it
// (null when unknown), before and after the settings objects or null.
QJsonObject attemptJson(const Attempt& attempt);

// The same columns, in the same order, as a CSV header and as one CSV row (no line break):
// before and after hold their JSON text; each field is written as csvCell (records/CsvCell.h)
// writes it, safe from being read as a formula.
QString historyCsvHeader();
QString attemptCsvRow(const Attempt& attempt);

// A random ID as `get` prints it (decimal) or in hexadecimal with 0x. It fails when it is neither
// or lies outside 0-65535.
OrFailure<std::uint16_t> parseRandomId(const QString& text);

// An ISO 8601 date ("2026-12-14", the start of that day) or date and time ("2026-12-14T08:05",
// "2026-12-14T08:05:09.120", a space in place of the T too), UTC unless it carries an offset
// ("Z", "+02:00"). It fails when it is none of these.
OrFailure<QDateTime> parseHistoryTime(const QString& text);

}  // namespace zarvel::records
