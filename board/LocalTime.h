#pragma once

#include <QDateTime>
#include <QString>

// The time zone of the machine the board runs on (TZ): the days, hours and times its pages show.
namespace zarvel::board {

// A time as the pages show it: "2026-12-14 16:05:09".
QString localTimeText(const QDateTime& time);

// The local midnight that starts the day holding `time`, or the day `days` days later; UTC.
QDateTime localMidnight(const QDateTime& time, int days = 0);

// The start of the local hour that holds `time`, and of the one after it; UTC.
QDateTime localHourStart(const QDateTime& time);
QDateTime nextLocalHour(const QDateTime& hourStart);

// The time as ISO 8601 with this machine's offset, "2026-12-14T00:00:00+08:00": how the pages'
// own links give a local midnight.
QString localIsoText(const QDateTime& time);

}  // namespace zarvel::board
