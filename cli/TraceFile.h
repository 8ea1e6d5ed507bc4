#pragma once

#include <QDateTime>
#include <string>

#include "cli/ModuleReport.h"

// The production line's trace: one CSV row per module written to, appended to a file that starts
// with a header row.
namespace zarvel::cli {

// time,port,random-id, every other setting in print order, result
std::string traceHeader();

// One row: the UTC time (ISO 8601), the port, the random ID and every setting as the report
// read after the write (empty when not read), and "ok" or "error N: message".
std::string traceRow(const QDateTime& time, const ModuleReport& report);

}  // namespace zarvel::cli
