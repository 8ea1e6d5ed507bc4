/*
 * Turns a records summary into the line's figures. It adds each station's counts into the line's
 * totals. It lays out one empty bucket for each local hour the period touches, adds each step's ok
 * and failed counts to the bucket of its local hour, and hands the buckets out in time order.
 * timeStepFor picks the finest UTC step that still falls on local hour boundaries at either end of
 * the period, and yieldOf gives ok over decided attempts.
 */
#include "board/LineFigures.h"

#include <map>

#include "board/LocalTime.h"

namespace zarvel::board {

records::TimeStep timeStepFor(const Period& period) {
    int finest = 3600;
    for (const QDateTime& end : {period.since, period.until}) {
        const int offset = end.toLocalTime().offsetFromUtc();
        // An offset in whole hours needs no finer step. +05:30 (19800 s) divides by 600, so it
        // gives ten minutes; +05:45 (20700 s) does not, so it gives minutes.
        if (offset % 3600 == 0) continue;
        finest = std::min(finest, offset % 600 == 0 ? 600 : 60);
    }
    if (finest == 3600) return records::TimeStep::Hour;
    return finest == 600 ? records::TimeStep::TenMinutes : records::TimeStep::Minute;
}

LineFigures lineFigures(const Period& period, records::LineSummary summary,
                        const QDateTime& updated) {
    LineFigures figures;
    figures.period = period;
    figures.updated = updated;
    for (const records::StationFigures& station : summary.stations) {
        figures.totals.ok += station.counts.ok;
        figures.totals.alreadyDone += station.counts.alreadyDone;
        figures.totals.failed += station.counts.failed;
        figures.totals.interrupted += station.counts.interrupted;
    }
    std::map<QDateTime, HourCounts> hours;
    for (QDateTime hour = localHourStart(period.since); hour < period.until;
         hour = nextLocalHour(hour)) {
        hours[hour].hour = hour;
    }
    for (const records::StepCounts& step : summary.steps) {
        // operator[] makes a bucket for a step whose hour was not laid out above, so such a step
        // still gets its own bucket.
        HourCounts& hour = hours[localHourStart(step.start)];
        hour.hour = localHourStart(step.start);
        hour.ok += step.ok;
        hour.failed += step.failed;
    }
    for (const auto& [start, counts] : hours) figures.hours.push_back(counts);
    figures.summary = std::move(summary);
    return figures;
}

std::optional<double> yieldOf(const records::ResultCounts& counts) {
    const qint64 decided = counts.ok + counts.failed;
    if (decided == 0) return std::nullopt;
    return double(counts.ok) / double(decided);
}

}  // namespace zarvel::board
