// The module page: what a module holds now and every attempt at it, the settings each changed
// marked.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <set>

#include "board/BoardJson.h"
#include "board/Html.h"
#include "board/PageFrame.h"

namespace zarvel::board {

namespace {

// A setting's value as `get` prints it: text as itself, anything else as its JSON; "-" when the
// settings were not read or do not hold it.
QString valueText(const std::optional<QJsonObject>& settings, const QString& name) {
    if (!settings || !settings->contains(name)) return QStringLiteral("-");
    const QJsonValue value = settings->value(name);
    switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Double:
            // Numbers print with 17 significant digits, so 3 shows as 3 and 0.1 as
            // 0.10000000000000001. The change marks compare this text.
            return QString::number(value.toDouble(), 'g', 17);
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Object:
            return QString::fromUtf8(
                QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        case QJsonValue::Array:
            return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        default:
            // Null, the only type left after the contains check, prints as null.
            return QStringLiteral("null");
    }
}

QString holdsSection(const PageContext& context, const std::vector<records::Attempt>& attempts) {
    const Texts& t = context.texts();
    // Without a holding attempt, the section holds only the no-passing-attempt text and lists no
    // settings.
    const records::Attempt* holding = holdingAttempt(attempts);
    if (!holding) {
        return QStringLiteral("<section id=\"holds\"><p>%1</p></section>\n")
            .arg(escaped(t.noPassingAttempt));
    }
    QString settings;
    if (holding->after) {
        // Only the after side is listed, because that is what the holding attempt left on the
        // module. Names come in QJsonObject's sorted key order.
        for (const QString& name : holding->after->keys()) {
            settings += QStringLiteral(
                            "<div data-setting=\"%1\"><span class=\"name\">%1</span> "
                            "<span class=\"after\">%2</span></div>")
                            .arg(escaped(name), escaped(valueText(holding->after, name)));
        }
    }
    // The hash shows its first 12 characters here too, but as plain text with no title holding the
    // whole.
    return QStringLiteral(
               "<section id=\"holds\"><p>%1</p>\n<div class=\"settings\">%2</div></section>\n")
        .arg(t.holds.arg(escaped(holding->profile), escaped(holding->profileHash.left(12)),
                         timeElement(holding->time), escaped(holding->station),
                         escaped(holding->port)),
             settings);
}

// Names come from before and after together, and std::set sorts them and drops duplicates. A name
// present on one side only shows - on the other. A row is marked changed only when both sides were
// read and their printed values differ, so an attempt missing either side marks nothing.
QString settingsCell(const records::Attempt& attempt) {
    std::set<QString> names;
    for (const auto& settings : {attempt.before, attempt.after}) {
        if (!settings) continue;
        // One list: begin() and end() of two temporary lists point into different lists.
        const QStringList keys = settings->keys();
        names.insert(keys.begin(), keys.end());
    }
    QString cell;
    for (const QString& name : names) {
        const QString before = valueText(attempt.before, name);
        const QString after = valueText(attempt.after, name);
        const bool changed = attempt.before && attempt.after && before != after;
        cell += QStringLiteral(
                    "<div data-setting=\"%1\"%2><span class=\"name\">%1</span> <span "
                    "class=\"before\">%3</span> → <span class=\"after\">%4</span></div>")
                    .arg(escaped(name), changed ? QStringLiteral(" class=\"changed\"") : QString(),
                         escaped(before), escaped(after));
    }
    return cell;
}

}  // namespace

QString modulePage(const PageContext& context, std::uint16_t randomId,
                   const std::vector<records::Attempt>& attempts) {
    const Texts& t = context.texts();
    // The ID shows in decimal and as four upper-case hex digits: 14972 gives 14972 (0x3A7C).
    const QString title = t.module.arg(
        QStringLiteral("%1 (0x%2)")
            .arg(QString::number(randomId),
                 QStringLiteral("%1").arg(randomId, 4, 16, QLatin1Char('0')).toUpper()));
    QString rows;
    // One row per attempt, in the order given. The holds section above is picked from the same
    // list.
    for (const records::Attempt& a : attempts) {
        rows += QStringLiteral(
                    "<tr class=\"attempt result-%1\"><td>%2</td><td>%3</td><td>%4</td><td>%5</td>"
                    "<td>%6</td><td>%7</td><td class=\"result\">%8</td><td class=\"reason\">%9</td>"
                    "<td>%10</td>"
                    "<td class=\"settings\">%11</td></tr>\n")
                    .arg(records::resultWord(a.result), timeElement(a.time), escaped(a.station),
                         escaped(a.port), escaped(a.adapter), escaped(a.profile),
                         shortHash(a.profileHash), escaped(resultText(t, a.result)),
                         escaped(a.reason.value_or(QString())),
                         escaped(t.milliseconds.arg(a.durationMs)), settingsCell(a));
    }
    // script stays false, so this page gets neither the refresh script nor the board-unreachable
    // notice, and unavailable stays empty.
    Frame frame;
    frame.title = title;
    frame.main =
        QStringLiteral(
            "<main id=\"module\" data-random-id=\"%1\">\n<h1>%2</h1>\n%3"
            "<table id=\"attempts\">\n<thead><tr><th>%4</th><th>%5</th><th>%6</th>"
            "<th>%7</th><th>%8</th><th>%9</th><th>%10</th><th>%11</th><th>%12</th>"
            "<th>%13</th></tr></thead>\n<tbody>\n%14</tbody>\n</table>\n</main>")
            .arg(QString::number(randomId), escaped(title), holdsSection(context, attempts),
                 escaped(t.time), escaped(t.station), escaped(t.port), escaped(t.adapter),
                 escaped(t.profile), escaped(t.profileHash), escaped(t.result), escaped(t.reason),
                 escaped(t.duration), escaped(t.settings), rows);
    return framedPage(context, frame);
}

}  // namespace zarvel::board
