// The attempts page: a page of a selection, its filters as a form, links to the neighbouring
// pages and to the whole selection as CSV and JSON.
#include "board/Html.h"
#include "board/PageFrame.h"

namespace zarvel::board {

namespace {

QString filterForm(const PageContext& context) {
    const Texts& t = context.texts();
    const auto given = [&](const char* name) {
        return escaped(context.query.value(QLatin1String(name)).value_or(QString()));
    };
    QString results = QStringLiteral("<option value=\"\">%1</option>").arg(escaped(t.allResults));
    for (const auto result :
         {records::AttemptResult::Ok, records::AttemptResult::Failed,
          records::AttemptResult::AlreadyDone, records::AttemptResult::Interrupted}) {
        const QString word = records::resultWord(result);
        results += QStringLiteral("<option value=\"%1\"%2>%3</option>")
                       .arg(word,
                            context.query.value(QStringLiteral("result")) == word
                                ? QStringLiteral(" selected")
                                : QString(),
                            escaped(resultText(t, result)));
    }
    return QStringLiteral(
               "<form id=\"filters\" action=\"/attempts\" method=\"get\">"
               "<label>%1 <input name=\"station\" value=\"%2\"></label> "
               "<label>%3 <select name=\"result\">%4</select></label> "
               "<label>%5 <input name=\"since\" value=\"%6\" placeholder=\"2026-12-14\" "
               "title=\"%7\"></label> "
               "<label>%8 <input name=\"until\" value=\"%9\" placeholder=\"2026-12-15\" "
               "title=\"%7\"></label>%10 <button type=\"submit\">%11</button></form>\n")
        .arg(escaped(t.station), given("station"), escaped(t.result), results, escaped(t.since),
             given("since"), escaped(t.timeHint), escaped(t.until), given("until"),
             context.lang() ? QStringLiteral("<input type=\"hidden\" name=\"lang\" value=\"%1\">")
                                  .arg(*context.lang())
                            : QString(),
             escaped(t.filter));
}

}  // namespace

QString attemptsPage(const PageContext& context, const records::AttemptPage& page,
                     qint64 pageNumber) {
    const Texts& t = context.texts();
    const qint64 pages = pageCount(page.total);
    QString rows;
    for (const records::Attempt& a : page.attempts) {
        rows += QStringLiteral(
                    "<tr class=\"attempt result-%1\" data-random-id=\"%2\"><td>%3</td><td>%4</td>"
                    "<td>%5</td><td>%6</td><td>%7</td><td>%8</td><td class=\"result\">%9</td>"
                    "<td class=\"reason\">%10</td><td>%11</td></tr>\n")
                    .arg(records::resultWord(a.result),
                         a.randomId ? QString::number(*a.randomId) : QString(), timeElement(a.time),
                         escaped(a.station), escaped(a.port), escaped(a.adapter),
                         moduleLink(context, a.randomId), escaped(a.profile),
                         escaped(resultText(t, a.result)), escaped(a.reason.value_or(QString())),
                         escaped(t.milliseconds.arg(a.durationMs)));
    }
    const auto pageHref = [&](qint64 number) {
        return escaped(QStringLiteral("/attempts") +
                       context.query.linkWith(QStringLiteral("page"), QString::number(number)));
    };
    QString neighbours;
    if (pageNumber > 1 && pageNumber <= pages + 1) {
        neighbours += QStringLiteral("<a rel=\"prev\" href=\"%1\">%2</a> ")
                          .arg(pageHref(pageNumber - 1), escaped(t.previousPage));
    }
    if (pageNumber < pages) {
        neighbours += QStringLiteral("<a rel=\"next\" href=\"%1\">%2</a>")
                          .arg(pageHref(pageNumber + 1), escaped(t.nextPage));
    }
    const auto download = [&](const char* path) {
        return escaped(QLatin1String(path) +
                       context.query.linkWith(QStringLiteral("page"), std::nullopt));
    };
    Frame frame;
    frame.title = t.attempts;
    frame.main =
        QStringLiteral(
            "<main id=\"attempt-list\">\n<h1>%1</h1>\n%2"
            "<p class=\"page-info\" data-page=\"%3\" data-pages=\"%4\" data-total=\"%5\">%6</p>\n"
            "<p class=\"downloads\"><a id=\"csv\" href=\"%7\" download>%8</a> "
            "<a id=\"json\" href=\"%9\" download>%10</a></p>\n")
            .arg(escaped(t.attempts), filterForm(context), QString::number(pageNumber),
                 QString::number(pages), QString::number(page.total),
                 escaped(t.pageOf.arg(pageNumber).arg(pages).arg(page.total)),
                 download("/attempts.csv"), escaped(t.downloadCsv), download("/attempts.json"),
                 escaped(t.downloadJson)) +
        QStringLiteral(
            "<table id=\"attempts\">\n<thead><tr><th>%1</th><th>%2</th><th>%3</th><th>%4</th>"
            "<th>%5</th><th>%6</th><th>%7</th><th>%8</th><th>%9</th></tr></thead>\n<tbody>\n")
            .arg(escaped(t.time), escaped(t.station), escaped(t.port), escaped(t.adapter),
                 escaped(t.randomId), escaped(t.profile), escaped(t.result), escaped(t.reason),
                 escaped(t.duration)) +
        rows +
        QStringLiteral(
            "</tbody>\n</table>\n<p class=\"empty\"%1>%2</p>\n<nav "
            "class=\"pages\">%3</nav>\n</main>")
            .arg(page.attempts.empty() ? QString() : QStringLiteral(" hidden"),
                 escaped(t.noAttemptsMatch), neighbours);
    return framedPage(context, frame);
}

}  // namespace zarvel::board
