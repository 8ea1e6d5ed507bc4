/*
 * Turns an Attempt into one JSON object, and builds the CSV header and each CSV row from
 * kColumnNames and that same object, so both forms share their columns and order. It also reads
 * the random-ID and time filters a user types. A new column must be added both to kColumnNames and
 * to attemptJson's object, or the CSV shows it empty.
 */
#include "records/HistoryFormat.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>
#include <array>
#include <limits>
#include <string>

#include "platform/WholeNumber.h"
#include "records/CsvCell.h"

namespace zarvel::records {

namespace {

// clang-format off
constexpr std::array<const char*, 12> kColumnNames{
    "time", "station", "port", "adapter", "random-id", "profile", "profile-hash", "result",
    "reason", "before", "after", "duration-ms",
};
// clang-format on

QJsonValue settingsJson(const std::optional<QJsonObject>& settings) {
    return settings ? QJsonValue(*settings) : QJsonValue(QJsonValue::Null);
}

// A JSON value as one CSV field: text as itself, null as an empty field, anything else as its
// JSON text.
QString csvText(const QJsonValue& value) {
    if (value.isNull()) return {};
    if (value.isString()) return value.toString();
    // The only numbers attemptJson stores are random-id and duration-ms, both whole, so they are
    // written without a decimal part.
    if (value.isDouble()) return QString::number(value.toInteger());
    // What is left here is a before or after settings object, written as compact JSON in one
    // field.
    return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

}  // namespace

QJsonObject attemptJson(const Attempt& attempt) {
    return {
        {"time", timeText(attempt.time)},
        {"station", attempt.station},
        {"port", attempt.port},
        {"adapter", attempt.adapter},
        {"random-id",
         attempt.randomId ? QJsonValue(int(*attempt.randomId)) : QJsonValue(QJsonValue::Null)},
        {"profile", attempt.profile},
        {"profile-hash", attempt.profileHash},
        {"result", resultWord(attempt.result)},
        {"reason", attempt.reason ? QJsonValue(*attempt.reason) : QJsonValue(QJsonValue::Null)},
        {"before", settingsJson(attempt.before)},
        {"after", settingsJson(attempt.after)},
        {"duration-ms", qint64(attempt.durationMs)},
    };
}

QString historyCsvHeader() {
    QStringList names;
    for (const char* name : kColumnNames) names << QString::fromLatin1(name);
    return names.join(QLatin1Char(','));
}

QString attemptCsvRow(const Attempt& attempt) {
    const QJsonObject object = attemptJson(attempt);
    QStringList fields;
    for (const char* name : kColumnNames) {
        // Each column is looked up by name, so fields follow kColumnNames and not the object's own
        // key order.
        fields << csvCell(csvText(object.value(QLatin1String(name))));
    }
    return fields.join(QLatin1Char(','));
}

OrFailure<std::uint16_t> parseRandomId(const QString& text) {
    // Decimal, or hexadecimal after 0x (either case); the digits alone, no sign or spaces.
    const bool hex = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    // Example: "0x1F4" leaves the digits "1F4", read in base 16 as 500.
    const std::string digits = (hex ? text.mid(2) : text).toStdString();
    // The bound of 65535 keeps the uint16 cast below from wrapping.
    const auto value =
        readWholeNumber(digits, std::numeric_limits<std::uint16_t>::max(), hex ? 16 : 10);
    if (!value) {
        return Failure{
            QStringLiteral("\"%1\" is not a random ID: give a number from 0 to 65535 as get "
                           "prints it, or 0x0000 to 0xFFFF")
                .arg(text)};
    }
    return std::uint16_t(*value);
}

OrFailure<QDateTime> parseHistoryTime(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}([T "
                       "]\\d{2}:\\d{2}(:\\d{2}(\\.\\d{1,3})?)?(Z|[+-]\\d{2}:?\\d{2})?)?$"));
    const QString bad = QStringLiteral(
                            "\"%1\" is not a time: give an ISO 8601 date or date and time, such as "
                            "2026-12-14 or 2026-12-14T08:05:00 (UTC unless it ends with Z or an "
                            "offset such as +02:00)")
                            .arg(text);
    if (!form.match(text).hasMatch()) return Failure{bad};
    QString iso = text;
    // Qt's ISO reading wants the T, so "2026-12-14 08:05" becomes "2026-12-14T08:05".
    iso.replace(QLatin1Char(' '), QLatin1Char('T'));
    // A date alone is exactly 10 characters and means midnight UTC: "2026-12-14" becomes
    // "2026-12-14T00:00:00Z".
    if (iso.size() == 10) iso += QStringLiteral("T00:00:00Z");
    QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!time.isValid()) return Failure{bad};
    // Without an offset Qt reads the wall clock of this machine; the records count in UTC.
    if (time.timeSpec() == Qt::LocalTime)
        time = QDateTime(time.date(), time.time(), QTimeZone::utc());
    // A time with an offset is converted here: "2026-12-14T08:05+02:00" gives 06:05 UTC.
    return time.toUTC();
}

}  // namespace zarvel::records
