/*
 * Turns text into one CSV cell: a formula-like start gets a ' in front, and then the cell is
 * quoted if needed.
 */
#include "records/CsvCell.h"

#include <QRegularExpression>

namespace zarvel::records {

namespace {

bool readAsFormula(const QString& text) {
    return !text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front());
}

}  // namespace

QString csvCell(const QString& text) {
    static const QRegularExpression needsQuotes(QStringLiteral("[\",\r\n]"));
    // For example, =1,2 becomes '=1,2, and the comma then quotes it as "'=1,2".
    const QString cell = readAsFormula(text) ? QLatin1Char('\'') + text : text;
    if (!cell.contains(needsQuotes)) return cell;
    QString quoted = cell;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace zarvel::records
