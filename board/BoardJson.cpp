/*
 * Builds the API's JSON objects from the line figures, a page of attempts and a module's attempts.
 * Times are written as text when they are valid and as null otherwise, and a yield is null when
 * yieldOf gives none. Every list of attempts is written through records::attemptJson, one object
 * per attempt in the given order. The module object uses holdingAttempt to choose the attempt
 * whose settings it reports.
 */
#include "board/BoardJson.h"

#include <QJsonArray>

#include "board/BoardQuery.h"
#include "records/HistoryFormat.h"

namespace zarvel::board {

namespace {

// An invalid QDateTime becomes JSON null rather than empty text.
QJsonValue timeJson(const QDateTime& time) {
    return time.isValid() ? QJsonValue(records::timeText(time)) : QJsonValue(QJsonValue::Null);
}

QJsonValue yieldJson(const records::ResultCounts& counts) {
    const std::optional<double> yield = yieldOf(counts);
    return yield ? QJsonValue(*yield) : QJsonValue(QJsonValue::Null);
}

// The result counts and their yield, shared by each station row and by the totals.
QJsonObject countsJson(const records::ResultCounts& counts) {
    return {
        {"ok", counts.ok},
        {"already-done", counts.alreadyDone},
        {"failed", counts.failed},
        {"interrupted", counts.interrupted},
        {"yield", yieldJson(counts)},
    };
}

QJsonArray attemptsJson(const std::vector<records::Attempt>& attempts) {
    QJsonArray array;
    for (const records::Attempt& attempt : attempts) array.append(records::attemptJson(attempt));
    return array;
}

}  // namespace

// Each station row starts from its counts, and the station's name, last-hour figure and last time
// are then added to that row.
QJsonObject summaryJson(const LineFigures& figures) {
    QJsonArray stations;
    for (const records::StationFigures& station : figures.summary.stations) {
        QJsonObject row = countsJson(station.counts);
        row.insert(QStringLiteral("station"), station.station);
        row.insert(QStringLiteral("last-hour"), station.okLastHour);
        row.insert(QStringLiteral("last"), timeJson(station.last));
        stations.append(row);
    }
    QJsonArray hours;
    for (const HourCounts& hour : figures.hours) {
        hours.append(
            QJsonObject{{"hour", timeJson(hour.hour)}, {"ok", hour.ok}, {"failed", hour.failed}});
    }
    QJsonArray reasons;
    for (const records::ReasonCount& reason : figures.summary.reasons) {
        // A reason that is absent becomes null, so its count stays in the list.
        reasons.append(QJsonObject{
            {"reason", reason.reason ? QJsonValue(*reason.reason) : QJsonValue(QJsonValue::Null)},
            {"count", reason.count}});
    }
    return {
        {"since", timeJson(figures.period.since)},
        {"until", timeJson(figures.period.until)},
        {"updated", timeJson(figures.updated)},
        {"stations", stations},
        {"totals", countsJson(figures.totals)},
        {"hours", hours},
        {"reasons", reasons},
        {"recent", attemptsJson(figures.summary.recent)},
    };
}

// "pages" comes from pageCount over the selection's total, not from the number of attempts on this
// page.
QJsonObject attemptPageJson(const records::AttemptPage& page, qint64 pageNumber) {
    return {
        {"attempts", attemptsJson(page.attempts)},
        {"page", pageNumber},
        {"pages", pageCount(page.total)},
        {"total", page.total},
    };
}

// Returns the first Ok attempt in list order, which is the newest one when the list is newest
// first, as the header asks. It returns nullptr when none passed.
const records::Attempt* holdingAttempt(const std::vector<records::Attempt>& attempts) {
    for (const records::Attempt& attempt : attempts) {
        if (attempt.result == records::AttemptResult::Ok) return &attempt;
    }
    return nullptr;
}

QJsonObject moduleJson(std::uint16_t randomId, const std::vector<records::Attempt>& attempts) {
    const records::Attempt* holding = holdingAttempt(attempts);
    QJsonValue holds(QJsonValue::Null);
    // "holds" stays null when no attempt passed, or when the passing attempt records no settings
    // after it.
    if (holding && holding->after) holds = *holding->after;
    return {
        {"random-id", int(randomId)},
        {"holds", holds},
        {"since", holding ? timeJson(holding->time) : QJsonValue(QJsonValue::Null)},
        {"attempts", attemptsJson(attempts)},
    };
}

}  // namespace zarvel::board
