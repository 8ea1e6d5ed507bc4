/*
 * Renders the shell every page shares and the small pieces the pages embed. framedPage writes the
 * head, then the header with navigation and language switch, then the notices, then the page's own
 * main element as given. Links to the board's own pages go through pageLink, so lang= carries over
 * only when the request named a language. A time renders as a time element holding UTC in datetime
 * and this machine's local time as its text.
 */
#include "board/PageFrame.h"

#include "board/Html.h"
#include "board/LocalTime.h"

namespace zarvel::board {

std::optional<QString> PageContext::lang() const {
    // Only a language the request named counts. Otherwise links carry no lang= even though the
    // page has a language in use.
    if (!languageGiven) return std::nullopt;
    return languageCode(language);
}

QString timeElement(const QDateTime& time) {
    // An invalid time prints a dash rather than an empty time element.
    if (!time.isValid()) return QStringLiteral("-");
    return QStringLiteral("<time datetime=\"%1\">%2</time>")
        .arg(records::timeText(time), escaped(localTimeText(time)));
}

QString pageLink(const PageContext& context, const QString& path) {
    return escaped(path) + linkQuery({{"lang", context.lang()}});
}

QString shortHash(const QString& hash) {
    return QStringLiteral("<code title=\"%1\">%2</code>")
        .arg(escaped(hash), escaped(hash.left(12)));
}

QString moduleLink(const PageContext& context, const std::optional<std::uint16_t>& randomId) {
    if (!randomId) return QStringLiteral("-");
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(pageLink(context, QStringLiteral("/modules/%1").arg(*randomId)),
             QString::number(*randomId));
}

namespace {

// Right under the header, and kept in sight when the page scrolls: the records database cannot be
// reached, and why; on the page that refreshes itself, also that the board cannot be.
QString notices(const Texts& t, const Frame& frame) {
    // The database notice is always written, and it is hidden while there is no reason, so it
    // stays in place for the script to show. The board notice is written only on scripted pages
    // and starts hidden.
    QString html =
        QStringLiteral(
            "<div id=\"notices\">\n<p id=\"db-status\" role=\"alert\"%1>%2<span>%3</span></p>\n")
            .arg(frame.unavailable.isEmpty() ? QStringLiteral(" hidden") : QString(),
                 escaped(t.databaseUnreachable), escaped(frame.unavailable));
    if (frame.script) {
        html += QStringLiteral("<p id=\"board-status\" role=\"alert\" hidden>%1</p>\n")
                    .arg(escaped(t.boardUnreachable));
    }
    return html + QStringLiteral("</div>\n");
}

}  // namespace

QString framedPage(const PageContext& context, const Frame& frame) {
    const Texts& t = context.texts();
    // Each switch link keeps the current path and query and replaces only lang=. The language in
    // use is marked aria-current. Each name carries its own language's htmlLang, so it reads in
    // that language whatever the page's language is.
    const auto languageLink = [&](Language language, const char* name) {
        const QString code = languageCode(language);
        return QStringLiteral("<a hreflang=\"%1\" lang=\"%2\" href=\"%3%4\"%5>%6</a>")
            .arg(
                code, textsFor(language).htmlLang, escaped(context.path),
                escaped(context.query.linkWith(QStringLiteral("lang"), code)),
                language == context.language ? QStringLiteral(" aria-current=\"true\"") : QString(),
                QString::fromUtf8(name));
    };
    QString html;
    html += QStringLiteral(
                "<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n<meta charset=\"utf-8\">\n"
                "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                "<title>%2 · %3</title>\n"
                "<link rel=\"stylesheet\" href=\"/static/board.css\">\n"
                "<link rel=\"icon\" href=\"/static/icon.svg\" type=\"image/svg+xml\">\n")
                .arg(t.htmlLang, escaped(frame.title), escaped(t.boardTitle));
    // defer runs the script after the document is parsed, when the hooks inside main exist.
    if (frame.script) html += QStringLiteral("<script src=\"/static/board.js\" defer></script>\n");
    html +=
        QStringLiteral(
            "</head>\n<body>\n<header>\n"
            "<a class=\"brand\" href=\"%1\"><img src=\"/static/icon.svg\" alt=\"\" "
            "width=\"28\" height=\"28\"> %2</a>\n"
            "<nav><a href=\"%1\">%3</a> <a href=\"%4\">%5</a></nav>\n"
            "<div id=\"lang\" title=\"%6\">%7 %8</div>\n</header>\n")
            .arg(pageLink(context, QStringLiteral("/")), escaped(t.boardTitle),
                 escaped(t.lineToday), pageLink(context, QStringLiteral("/attempts")),
                 escaped(t.attempts), escaped(t.language), languageLink(Language::Chinese, "中文"),
                 languageLink(Language::English, "English"));
    html += notices(t, frame);
    // main goes in unchanged, so any escaping is left to the page that built it.
    html += frame.main;
    html += QStringLiteral("\n</body>\n</html>\n");
    return html;
}

QString messagePage(const PageContext& context, const QString& title, const QString& message,
                    const QString& unavailable) {
    Frame frame;
    frame.title = title;
    frame.unavailable = unavailable;
    frame.main = QStringLiteral("<main id=\"message\">\n<h1>%1</h1>\n<p>%2</p>\n</main>")
                     .arg(escaped(title), escaped(message));
    return framedPage(context, frame);
}

}  // namespace zarvel::board
