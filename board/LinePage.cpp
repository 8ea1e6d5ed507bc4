// The line page: a period's figures per station, the line's totals, attempts per hour, failures by
// reason and the last attempts, every figure under a stable hook that the page's script refreshes.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include "board/HoursChart.h"
#include "board/Html.h"
#include "board/LocalTime.h"
#include "board/PageFrame.h"

namespace zarvel::board {

namespace {

// Both the station rows and the totals use this, which is why the caller passes td or dd as
// `element`. data-value holds the full fraction to 17 significant digits for the page's script,
// and the text shows the percentage to one decimal: 0.9375 shows as 93.8%.
QString yieldCell(const char* element, const records::ResultCounts& counts) {
    const std::optional<double> yield = yieldOf(counts);
    // With no ok and no failed attempt the value attribute is left blank and a dash is shown
    // instead of 0%.
    if (!yield) {
        return QStringLiteral("<%1 data-field=\"yield\" data-value=\"\">—</%1>")
            .arg(QLatin1String(element));
    }
    return QStringLiteral("<%1 data-field=\"yield\" data-value=\"%2\">%3%</%1>")
        .arg(QLatin1String(element), QString::number(*yield, 'g', 17),
             QString::number(*yield * 100, 'f', 1));
}

// A plain count, with `field` as the data-field hook by which the script finds and replaces it.
QString countCell(const char* element, const char* field, qint64 value) {
    return QStringLiteral("<%1 data-field=\"%2\">%3</%1>")
        .arg(QLatin1String(element), QLatin1String(field), QString::number(value));
}

// One row per station in the summary's order: counts, yield, ok attempts in the last hour and the
// last attempt's time. Without figures the body stays empty and only the note below shows. The
// section heading fills %9, so the eight column labels keep %1 to %8.
QString stationsTable(const PageContext& context, const LineFigures* figures) {
    const Texts& t = context.texts();
    QString html = QStringLiteral(
                       "<section><h2>%9</h2>\n<table id=\"stations\">\n<thead><tr><th>%1</th>"
                       "<th>%2</th><th>%3</th><th>%4</th><th>%5</th><th>%6</th><th>%7</th>"
                       "<th>%8</th></tr></thead>\n<tbody>\n")
                       .arg(escaped(t.station), escaped(t.ok), escaped(t.alreadyDone),
                            escaped(t.failed), escaped(t.interrupted), escaped(t.yield),
                            escaped(t.okLastHour), escaped(t.lastAttempt), escaped(t.stations));
    // The reference below binds to this empty list when there are no figures, so one loop serves
    // both cases. It is declared first so that it outlives the reference.
    const std::vector<records::StationFigures> none;
    const auto& stations = figures ? figures->summary.stations : none;
    for (const records::StationFigures& s : stations) {
        // The station name links to the attempts list filtered to that station, with the lang= the
        // request gave.
        html +=
            QStringLiteral("<tr data-station=\"%1\"><th scope=\"row\"><a href=\"%2\">%1</a></th>")
                .arg(escaped(s.station),
                     escaped(QStringLiteral("/attempts")) +
                         linkQuery({{"station", s.station}, {"lang", context.lang()}}));
        html += countCell("td", "ok", s.counts.ok) +
                countCell("td", "already-done", s.counts.alreadyDone) +
                countCell("td", "failed", s.counts.failed) +
                countCell("td", "interrupted", s.counts.interrupted) + yieldCell("td", s.counts) +
                countCell("td", "last-hour", s.okLastHour) +
                QStringLiteral("<td data-field=\"last\">%1</td></tr>\n").arg(timeElement(s.last));
    }
    // The no-attempts note is always written and is only hidden while stations exist, so a refresh
    // can show or hide it without building new markup.
    html += QStringLiteral("</tbody>\n</table>\n<p class=\"empty\"%1>%2</p>\n</section>\n")
                .arg(stations.empty() ? QString() : QStringLiteral(" hidden"),
                     escaped(t.noAttemptsInPeriod));
    return html;
}

QString totalsSection(const Texts& t, const LineFigures* figures) {
    // Without figures every total is zero, and the yield cell shows a dash because ok + failed is
    // 0.
    const records::ResultCounts totals = figures ? figures->totals : records::ResultCounts{};
    const auto item = [](const QString& label, const QString& value) {
        return QStringLiteral("<div><dt>%1</dt>%2</div>").arg(escaped(label), value);
    };
    return QStringLiteral("<section><h2>%1</h2>\n<dl id=\"totals\">%2%3%4%5%6</dl>\n</section>\n")
        .arg(escaped(t.lineTotals), item(t.ok, countCell("dd", "ok", totals.ok)),
             item(t.alreadyDone, countCell("dd", "already-done", totals.alreadyDone)),
             item(t.failed, countCell("dd", "failed", totals.failed)),
             item(t.interrupted, countCell("dd", "interrupted", totals.interrupted)),
             item(t.yield, yieldCell("dd", totals)));
}

// Failures counted by reason, in the summary's order. A missing reason shows as the language's
// no-reason word, so it still has a row.
QString reasonsTable(const Texts& t, const LineFigures* figures) {
    QString html = QStringLiteral(
                       "<section><h2>%1</h2>\n<table id=\"reasons\">\n<thead><tr><th>%2</th>"
                       "<th>%3</th></tr></thead>\n<tbody>\n")
                       .arg(escaped(t.failuresByReason), escaped(t.reason), escaped(t.count));
    if (figures) {
        for (const records::ReasonCount& r : figures->summary.reasons) {
            html +=
                QStringLiteral("<tr><td data-field=\"reason\">%1</td>%2</tr>\n")
                    .arg(escaped(r.reason.value_or(t.noReason)), countCell("td", "count", r.count));
        }
    }
    return html + QStringLiteral("</tbody>\n</table>\n</section>\n");
}

// The last attempts in the order the summary holds them. Each row carries its random ID, left
// empty when unknown, and a result-<word> class. The ID cell links to the module's page, or shows
// a dash when there is no ID.
QString recentTable(const PageContext& context, const LineFigures* figures) {
    const Texts& t = context.texts();
    QString html =
        QStringLiteral(
            "<section><h2>%1</h2>\n<table id=\"recent\">\n<thead><tr><th>%2</th>"
            "<th>%3</th><th>%4</th><th>%5</th><th>%6</th><th>%7</th><th>%8</th>"
            "</tr></thead>\n<tbody>\n")
            .arg(escaped(t.lastAttempts), escaped(t.time), escaped(t.station), escaped(t.port),
                 escaped(t.randomId), escaped(t.result), escaped(t.reason), escaped(t.duration));
    if (figures) {
        for (const records::Attempt& a : figures->summary.recent) {
            html +=
                QStringLiteral(
                    "<tr data-random-id=\"%1\" class=\"result-%2\"><td>%3</td><td>%4</td>"
                    "<td>%5</td><td>%6</td><td class=\"result\">%7</td><td class=\"reason\">%8</td>"
                    "<td>%9</td></tr>\n")
                    .arg(a.randomId ? QString::number(*a.randomId) : QString(),
                         records::resultWord(a.result), timeElement(a.time), escaped(a.station),
                         escaped(a.port), moduleLink(context, a.randomId),
                         escaped(resultText(t, a.result)), escaped(a.reason.value_or(QString())),
                         escaped(t.milliseconds.arg(a.durationMs)));
        }
    }
    return html + QStringLiteral("</tbody>\n</table>\n</section>\n");
}

// The words and facts the page's script needs to draw what the server draws here.
QString scriptData(const PageContext& context) {
    // The labels the script needs for rows it adds itself go out as compact JSON. That JSON is
    // escaped because it sits inside a double-quoted attribute.
    const Texts& t = context.texts();
    const QJsonObject texts{
        {"ok", t.ok},
        {"already-done", t.alreadyDone},
        {"failed", t.failed},
        {"interrupted", t.interrupted},
        {"no-reason", t.noReason},
        {"milliseconds", t.milliseconds},
    };
    // A time zone the browser knows by name draws the times as the server does, summer time
    // included; the offset serves a zone given otherwise (TZ=CST-8).
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    // The offset goes out in minutes, so +08:00 gives 480. It is taken at this moment, not at the
    // period's ends, so it is the offset now even when the period lies across a summer-time
    // change.
    QString data =
        QStringLiteral(" data-texts=\"%1\" data-time-zone=\"%2\" data-utc-offset=\"%3\"")
            .arg(escaped(QString::fromUtf8(QJsonDocument(texts).toJson(QJsonDocument::Compact))),
                 escaped(QString::fromUtf8(zone)),
                 QString::number(QDateTime::currentDateTime().offsetFromUtc() / 60));
    // data-lang appears only when the request named a language, matching the links the server
    // writes.
    if (const auto lang = context.lang()) data += QStringLiteral(" data-lang=\"%1\"").arg(*lang);
    return data;
}

// "Period: since – until", with the language's colon.
QString periodLine(const Texts& t, const Period& period) {
    // Each end sits in its own data-field span, so the script can replace the since and until
    // times separately.
    return t.labelAndValue.arg(escaped(t.period),
                               QStringLiteral("<span data-field=\"since\">%1</span> – "
                                              "<span data-field=\"until\">%2</span>")
                                   .arg(timeElement(period.since), timeElement(period.until)));
}

// The first card: its title with the time the figures were read beside it, where a supervisor
// looks first to know they are current; the period, its neighbouring days and the module search.
QString periodSection(const PageContext& context, const Period& period, bool periodGiven,
                      const LineFigures* figures) {
    const Texts& t = context.texts();
    // The page's day is the one holding the period's last instant. until is exclusive, so a period
    // ending exactly at local midnight counts as the day before it, not the day it ends on.
    const QDateTime day = localMidnight(period.until.addMSecs(-1));
    // Links to the whole local day `days` away, from one local midnight to the next, written with
    // this machine's offset. The ends therefore stay right on a 23- or 25-hour day.
    const auto dayLink = [&](int days, const QString& label) {
        return QStringLiteral("<a href=\"/%1\">%2</a>")
            .arg(linkQuery({{"since", localIsoText(localMidnight(day, days))},
                            {"until", localIsoText(localMidnight(day, days + 1))},
                            {"lang", context.lang()}}),
                 escaped(label));
    };
    // The heading reads as the period when the request gave since or until, and as the line's
    // today otherwise. Without figures, updated shows a dash. The hidden lang input carries the
    // language through the module search.
    return QStringLiteral(
               "<section id=\"period\"><div class=\"card-head\"><h1>%1</h1>"
               "<p id=\"updated\">%2 <span data-field=\"updated\">%3</span></p></div>\n"
               "<p>%4</p>\n<p class=\"days\">%5 %6 %7</p>\n"
               "<form id=\"module-search\" action=\"/modules\" method=\"get\"><label>%8 "
               "<input name=\"id\" required placeholder=\"14972 / 0x3A7C\"></label>%9"
               "<button type=\"submit\">%10</button></form>\n</section>\n")
        .arg(escaped(periodGiven ? t.period : t.lineToday), escaped(t.updated),
             figures ? timeElement(figures->updated) : QStringLiteral("-"), periodLine(t, period),
             dayLink(-1, t.previousDay),
             QStringLiteral("<a href=\"%1\">%2</a>")
                 .arg(pageLink(context, QStringLiteral("/")), escaped(t.today)),
             dayLink(1, t.nextDay), escaped(t.findModule),
             context.lang() ? QStringLiteral("<input type=\"hidden\" name=\"lang\" value=\"%1\">")
                                  .arg(*context.lang())
                            : QString(),
             escaped(t.find));
}

}  // namespace

// Assembles the line page from its sections. The sections are built whether or not there are
// figures: without them they show zeroes, dashes and empty tables. `unavailable` goes to the
// frame, which shows it as the database notice.
QString linePage(const PageContext& context, const Period& period, const LineFigures* figures,
                 const QString& unavailable) {
    const Texts& t = context.texts();
    // periodGiven follows the request alone, not `period`, so a page asked for with no since or
    // until is titled as today.
    const bool periodGiven = context.query.value(QStringLiteral("since")) ||
                             context.query.value(QStringLiteral("until"));
    // The API link repeats the request's since and until as given, rather than the resolved
    // period. The script's refreshes therefore ask for the same request the page came from.
    const QString summaryUrl = QStringLiteral("/api/summary") +
                               linkQuery({{"since", context.query.value(QStringLiteral("since"))},
                                          {"until", context.query.value(QStringLiteral("until"))}});
    LineFigures empty;
    // With no figures, an empty summary still gives one zero bucket for each local hour of the
    // period, so the chart keeps its hours instead of drawing nothing.
    if (!figures) empty = lineFigures(period, {}, {});
    Frame frame;
    frame.title = periodGiven ? t.period : t.lineToday;
    frame.unavailable = unavailable;
    // Only this page sets script. That adds board.js to the head and the board-unreachable notice
    // to the frame.
    frame.script = true;
    frame.main =
        QStringLiteral("<main id=\"line\" data-summary=\"%1\"%2>\n")
            .arg(summaryUrl, scriptData(context)) +
        periodSection(context, period, periodGiven, figures) + stationsTable(context, figures) +
        totalsSection(t, figures) +
        QStringLiteral("<section><h2>%1</h2>\n%2\n</section>\n")
            .arg(escaped(t.attemptsPerHour), hoursChart(t, (figures ? *figures : empty).hours)) +
        reasonsTable(t, figures) + recentTable(context, figures) + QStringLiteral("</main>");
    return framedPage(context, frame);
}

}  // namespace zarvel::board
