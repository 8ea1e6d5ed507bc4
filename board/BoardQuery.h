#pragma once

#include <QDateTime>
#include <QString>
#include <map>
#include <optional>

#include "board/BoardFailure.h"
#include "records/RecordsReader.h"

// What a request to the board asks for, read from its query string: periods, selections and page
// numbers, each refused with a one-line reason when malformed.
namespace zarvel::board {

// The query string's values by name, percent-decoded, '+' read as a space as forms send it. An
// empty value counts as not given (a form's empty field). It fails when a
// name is given twice.
class QueryValues {
public:
    static OrFailure<QueryValues> parse(const QByteArray& query);

    std::optional<QString> value(const QString& name) const;

    // The same values with `name` set to `newValue` (or left out without one), as a link's
    // query: for links to the same selection in another language or on another page.
    QString linkWith(const QString& name, const std::optional<QString>& newValue) const;

private:
    std::map<QString, QString> values_;
};

// A period of the line: since inclusive, until exclusive.
struct Period {
    QDateTime since;
    QDateTime until;
};

// The longest period a summary covers.
constexpr qint64 kLongestSummaryDays = 366;

// The period of the line page and the summary: `until` defaults to now, `since` to the local
// midnight before `until`. Refused when a time is malformed, `until` comes before `since`, or the
// period is longer than kLongestSummaryDays.
OrFailure<Period> summaryPeriod(const QueryValues& query, const QDateTime& now);

// The attempts a list or download selects: every attempt unless station, result, since or until
// narrow it. Refused when one of them is malformed or `until` comes before `since`.
OrFailure<records::AttemptSelection> attemptSelection(const QueryValues& query);

// The page asked for, counting from 1 (1 when not given). Refused unless it is a whole number
// from 1 to kLastPage.
constexpr qint64 kLastPage = 1'000'000'000;
OrFailure<qint64> pageNumber(const QueryValues& query);

// Attempts per page of a list, and how many pages `total` attempts fill (0 for none).
constexpr int kPageSize = 100;
constexpr qint64 pageCount(qint64 total) { return (total + kPageSize - 1) / kPageSize; }

}  // namespace zarvel::board
