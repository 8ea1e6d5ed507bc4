/*
 * escaped() copies text with each of & < > " ' replaced by its entity; linkQuery percent-encodes
 * each value, then escapes the whole query, so the '&' between pairs reaches the href as "&amp;".
 */
#include "board/Html.h"

#include <QUrl>

namespace zarvel::board {

QString escaped(const QString& text) {
    QString out;
    // Leaves room for about one entity per eight characters before the string has to grow.
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '&':
                out += QLatin1String("&amp;");
                break;
            case '<':
                out += QLatin1String("&lt;");
                break;
            case '>':
                out += QLatin1String("&gt;");
                break;
            case '"':
                out += QLatin1String("&quot;");
                break;
            case '\'':
                out += QLatin1String("&#39;");
                break;
            default:
                out += c;
        }
    }
    return out;
}

QString linkQuery(std::initializer_list<std::pair<const char*, std::optional<QString>>> pairs) {
    QString query;
    for (const auto& [name, value] : pairs) {
        if (!value) continue;
        query += query.isEmpty() ? QLatin1Char('?') : QLatin1Char('&');
        // Names go in as given, unencoded; only the values are percent-encoded.
        query += QLatin1String(name) + QLatin1Char('=') +
                 QString::fromLatin1(QUrl::toPercentEncoding(*value));
    }
    return escaped(query);
}

}  // namespace zarvel::board
