#pragma once

#include <QString>
#include <vector>

#include "board/Language.h"
#include "board/LineFigures.h"

// The line page's chart of attempts per hour, an SVG drawn on the server. The page's script
// redraws it from /api/summary with the same elements, reading the geometry from the chart's
// data-chart attribute.
namespace zarvel::board {

// The chart's vertical scale: gridlines every `step` attempts from 0 up to `top`, the first
// multiple of the step at or above the busiest hour. The step is 1, 2 or 5 times a power of ten,
// the smallest that needs no more than four of them.
struct ChartScale {
    qint64 step = 1;
    qint64 top = 1;
    bool operator==(const ChartScale&) const = default;
};

ChartScale chartScale(qint64 highest);

QString hoursChart(const Texts& texts, const std::vector<HourCounts>& hours);

}  // namespace zarvel::board
