/*
 * Builds the board's replies from a status and a body, fixing each body's content type and UTF-8
 * encoding in one place.
 */
#include "board/Reply.h"

#include <QJsonDocument>

namespace zarvel::board {

namespace {

Reply replyOf(int status, const char* contentType, QByteArray body) {
    Reply reply;
    reply.status = status;
    reply.contentType = contentType;
    reply.body = std::move(body);
    return reply;
}

}  // namespace

Reply textReply(int status, const QString& line) {
    QString oneLine = line;
    for (QChar& c : oneLine) {
        // Other_Control covers line feed, carriage return and tab, so a quoted request cannot
        // split the reply into several lines.
        if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
    }
    return plainReply(status, oneLine + QLatin1Char('\n'));
}

Reply plainReply(int status, const QString& text) {
    return replyOf(status, "text/plain; charset=utf-8", text.toUtf8());
}

Reply jsonReply(int status, const QJsonObject& object) {
    // Compact JSON with a trailing newline: one line per reply.
    return replyOf(status, "application/json",
                   QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

Reply jsonError(int status, const QString& reason) {
    return jsonReply(status, {{"error", reason}});
}

Reply htmlReply(int status, const QString& html) {
    return replyOf(status, "text/html; charset=utf-8", html.toUtf8());
}

}  // namespace zarvel::board
