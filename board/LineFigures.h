#pragma once

#include <QDateTime>
#include <optional>
#include <vector>

#include "board/BoardQuery.h"
#include "records/RecordsReader.h"

// The line's figures of a period as the page and the API show them: the records' summary with
// the line's totals, the yields, and the attempts per hour of this machine's time zone.
namespace zarvel::board {

struct HourCounts {
    QDateTime hour;  // the start of a local hour, UTC
    qint64 ok = 0;
    qint64 failed = 0;
};

struct LineFigures {
    Period period;
    QDateTime updated;  // when the figures were read
    records::LineSummary summary;
    records::ResultCounts totals;
    std::vector<HourCounts> hours;  // every local hour the period touches, in order
};

// How many attempts the line page lists as the last ones.
constexpr int kRecentAttempts = 20;

// The UTC step that local hours are made of in this period: whole hours unless the time zone's
// offset is a part of one.
records::TimeStep timeStepFor(const Period& period);

LineFigures lineFigures(const Period& period, records::LineSummary summary,
                        const QDateTime& updated);

// ok / (ok + failed): an interrupted attempt is no failure, one already done is neither. Empty
// when there is neither an ok nor a failed attempt.
std::optional<double> yieldOf(const records::ResultCounts& counts);

}  // namespace zarvel::board
