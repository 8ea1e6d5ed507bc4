#include "board/LocalTime.h"

namespace zarvel::board {

QString localTimeText(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDateTime localMidnight(const QDateTime& time, int days) {
    return QDateTime(time.toLocalTime().date().addDays(days), QTime(0, 0), Qt::LocalTime).toUTC();
}

QDateTime localHourStart(const QDateTime& time) {
    const QDateTime local = time.toLocalTime();
    return QDateTime(local.date(), QTime(local.time().hour(), 0), Qt::LocalTime).toUTC();
}

QDateTime nextLocalHour(const QDateTime& hourStart) {
    const QDateTime next = localHourStart(hourStart.addSecs(3600));
    // An hour that the clock goes through twice (summer time ending) starts an hour later the
    // second time, though its local start reads the same.
    return next > hourStart ? next : hourStart.addSecs(3600);
}

QString localIsoText(const QDateTime& time) {
    return time.toLocalTime()
        .toOffsetFromUtc(time.toLocalTime().offsetFromUtc())
        .toString(Qt::ISODate);
}

}  // namespace zarvel::board
