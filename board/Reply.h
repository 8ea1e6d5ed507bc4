#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

// What the board answers a request: a status, a body and its headers, or a download whose body is
// read from the records a chunk at a time as the client takes it.
namespace zarvel::board {

class Download;

struct Reply {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    std::shared_ptr<Download> download;  // when set, the body comes from it
};

// One line of plain text: a reason for a refusal, or the health check's answer. Line breaks and
// other control characters in `line` (which may quote the request) become spaces.
Reply textReply(int status, const QString& line);

// `text` as it is, without a line end ("ok").
Reply plainReply(int status, const QString& text);

Reply jsonReply(int status, const QJsonObject& object);

// {"error": reason}: how the API says what went wrong.
Reply jsonError(int status, const QString& reason);

Reply htmlReply(int status, const QString& html);

}  // namespace zarvel::board
