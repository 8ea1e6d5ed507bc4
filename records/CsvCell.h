#pragma once

#include <QString>

// One cell of the CSV files the programs write for spreadsheets: the history (history --csv, the
// board's download) and the production line's trace (--record).
namespace zarvel::records {

// The text as one CSV cell. A spreadsheet would read a cell that starts with =, +, -, @, a tab or
// a carriage return as a formula: such a cell starts with a ' instead, which shows it as text.
// Then, as RFC 4180 has it, a cell with a comma, a quote or a line break is quoted, its quotes
// doubled.
QString csvCell(const QString& text);

}  // namespace zarvel::records
