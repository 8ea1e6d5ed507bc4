/*
 * Reads a request's query string into named values, then turns them into a summary period, an
 * attempt selection or a page number, each refused with a reason. QueryValues::parse decodes every
 * pair once, and value() then hides empty ones, so each reader below treats an empty field as not
 * given. summaryPeriod and attemptSelection both read since and until through timeValue, which
 * puts back a '+' offset sign lost to form decoding.
 */
#include "board/BoardQuery.h"

#include <QRegularExpression>
#include <QUrl>

#include "board/LocalTime.h"
#include "records/HistoryFormat.h"

namespace zarvel::board {

namespace {

// '+' becomes a space before percent-decoding, so a literal '+' is a space while an encoded "%2B"
// still comes out as '+'.
QString decoded(QByteArray text) {
    text.replace('+', ' ');
    return QUrl::fromPercentEncoding(text);
}

// A time's offset sign, sent unencoded in a typed address, arrives as a space
// ("2026-12-14T08:00 08:00"): it is read back as the '+' it was.
QString withOffsetSign(const QString& text) {
    // Group 1 is the date and time, with optional seconds and milliseconds; group 4 is the offset,
    // with or without its colon. A text ending "T08:00 05:30" becomes "T08:00+05:30"; any other
    // text, including one with a '-' offset, is left as it is.
    static const QRegularExpression spacedOffset(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2}[T ]\\d{2}:\\d{2}(:\\d{2}(\\.\\d{1,3})?)?) (\\d{2}:?\\d{2})$"));
    const QRegularExpressionMatch match = spacedOffset.match(text);
    if (!match.hasMatch()) return text;
    return match.captured(1) + QLatin1Char('+') + match.captured(4);
}

// The time given as `name`, if any; it fails when it is malformed.
OrFailure<std::optional<QDateTime>> timeValue(const QueryValues& query, const QString& name) {
    const std::optional<QString> text = query.value(name);
    if (!text) return std::optional<QDateTime>();
    auto parsed = records::parseHistoryTime(withOffsetSign(*text));
    if (const auto* why = failureIn(parsed))
        return Failure{name + QStringLiteral(": ") + why->reason};
    return std::optional<QDateTime>(std::get<QDateTime>(parsed));
}

QString untilBeforeSince() { return QStringLiteral("until comes before since"); }

}  // namespace

OrFailure<QueryValues> QueryValues::parse(const QByteArray& query) {
    QueryValues values;
    // Empty pairs, as from "a=1&&b=2" or a trailing '&', are skipped.
    for (const QByteArray& pair : query.split('&')) {
        if (pair.isEmpty()) continue;
        const qsizetype equals = pair.indexOf('=');
        // A pair without '=' is a name with an empty value, which value() reports as not given.
        const QString name = decoded(equals < 0 ? pair : pair.left(equals));
        const QString value = equals < 0 ? QString() : decoded(pair.mid(equals + 1));
        // Names are compared after decoding, so "a=1&%61=2" is refused as a given twice.
        if (values.values_.count(name))
            return Failure{QStringLiteral("%1 is given twice").arg(name)};
        values.values_[name] = value;
    }
    return values;
}

std::optional<QString> QueryValues::value(const QString& name) const {
    const auto found = values_.find(name);
    if (found == values_.end() || found->second.isEmpty()) return std::nullopt;
    return found->second;
}

QString QueryValues::linkWith(const QString& name, const std::optional<QString>& newValue) const {
    QString query;
    const auto append = [&](const QString& key, const QString& value) {
        query += query.isEmpty() ? QLatin1Char('?') : QLatin1Char('&');
        query += QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=') +
                 QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    // The map yields names in sorted order, and the replaced name comes last: with page=2 and
    // lang=x, linkWith("page", "3") gives "?lang=x&page=3".
    for (const auto& [key, value] : values_) {
        if (key != name && !value.isEmpty()) append(key, value);
    }
    if (newValue) append(name, *newValue);
    return query;
}

OrFailure<Period> summaryPeriod(const QueryValues& query, const QDateTime& now) {
    auto since = timeValue(query, QStringLiteral("since"));
    if (const auto* why = failureIn(since)) return *why;
    auto until = timeValue(query, QStringLiteral("until"));
    if (const auto* why = failureIn(until)) return *why;
    Period period;
    period.until = std::get<std::optional<QDateTime>>(until).value_or(now.toUTC());
    if (const auto& given = std::get<std::optional<QDateTime>>(since)) {
        period.since = *given;
    } else {
        // The day that holds the last instant of the period, from its local midnight.
        period.since = localMidnight(period.until.addMSecs(-1));
    }
    if (period.until < period.since) return Failure{untilBeforeSince()};
    // A period of exactly 366 days is accepted; one millisecond more is refused.
    if (period.since.addDays(kLongestSummaryDays) < period.until) {
        return Failure{QStringLiteral("the period is longer than %1 days: ask for a shorter one")
                           .arg(kLongestSummaryDays)};
    }
    return period;
}

OrFailure<records::AttemptSelection> attemptSelection(const QueryValues& query) {
    records::AttemptSelection selection;
    selection.station = query.value(QStringLiteral("station"));
    if (const auto result = query.value(QStringLiteral("result"))) {
        selection.result = records::resultFromWord(*result);
        if (!selection.result) {
            return Failure{
                QStringLiteral("result: \"%1\" is none of ok, failed, already-done, interrupted")
                    .arg(*result)};
        }
    }
    auto since = timeValue(query, QStringLiteral("since"));
    if (const auto* why = failureIn(since)) return *why;
    auto until = timeValue(query, QStringLiteral("until"));
    if (const auto* why = failureIn(until)) return *why;
    selection.since = std::get<std::optional<QDateTime>>(since);
    selection.until = std::get<std::optional<QDateTime>>(until);
    // Checked only when both are given; either one alone is accepted.
    if (selection.since && selection.until && *selection.until < *selection.since) {
        return Failure{untilBeforeSince()};
    }
    return selection;
}

OrFailure<qint64> pageNumber(const QueryValues& query) {
    const std::optional<QString> text = query.value(QStringLiteral("page"));
    if (!text) return qint64(1);
    // At most ten digits, so toLongLong cannot overflow; a sign, a space or an eleventh digit
    // gives 0, which the range check refuses. "0003" is read as page 3.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    const qint64 page = digits.match(*text).hasMatch() ? text->toLongLong() : 0;
    if (page < 1 || page > kLastPage) {
        return Failure{QStringLiteral("page: \"%1\" is not a page number: pages count from 1 to %2")
                           .arg(*text, QString::number(kLastPage))};
    }
    return page;
}

}  // namespace zarvel::board
