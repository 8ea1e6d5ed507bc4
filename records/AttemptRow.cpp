/*
 * Names the attempt columns once and reads a query row back into an Attempt by position, so the
 * order in attemptColumns() and the indexes in attemptFrom must stay in step.
 */
#include "records/AttemptRow.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QVariant>

namespace zarvel::records {

namespace {

std::optional<QJsonObject> settingsFrom(const QVariant& value) {
    // SQL NULL means the settings were not read; text that is not a JSON object gives an empty
    // object rather than nothing.
    if (value.isNull()) return std::nullopt;
    return QJsonDocument::fromJson(value.toString().toUtf8()).object();
}

}  // namespace

const QString& attemptColumns() {
    static const QString columns = QStringLiteral(
        "time_utc, station, port, adapter, random_id, profile, profile_hash, settings_before, "
        "settings_after, result, reason, duration_ms");
    return columns;
}

Attempt attemptFrom(const QSqlQuery& row) {
    Attempt attempt;
    // Parsed with milliseconds, as timeText writes them; text that does not parse gives an invalid
    // time.
    attempt.time = QDateTime::fromString(row.value(0).toString(), Qt::ISODateWithMs).toUTC();
    attempt.station = row.value(1).toString();
    attempt.port = row.value(2).toString();
    attempt.adapter = row.value(3).toString();
    // NULL leaves randomId empty; the cast keeps only the low 16 bits of a larger stored number.
    if (!row.value(4).isNull()) attempt.randomId = std::uint16_t(row.value(4).toUInt());
    attempt.profile = row.value(5).toString();
    attempt.profileHash = row.value(6).toString();
    attempt.before = settingsFrom(row.value(7));
    attempt.after = settingsFrom(row.value(8));
    // A NULL or unknown word reads as Failed.
    attempt.result = resultFromWord(row.value(9).toString()).value_or(AttemptResult::Failed);
    if (!row.value(10).isNull()) attempt.reason = row.value(10).toString();
    attempt.durationMs = row.value(11).toLongLong();
    return attempt;
}

}  // namespace zarvel::records
