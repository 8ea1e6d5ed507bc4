#pragma once

#include <QByteArray>
#include <QDateTime>
#include <chrono>
#include <functional>
#include <variant>

#include "board/Reply.h"
#include "records/RecordsReader.h"

// What the board answers each GET or HEAD, apart from the HTTP around it: a reply at once (a
// refusal, a style, a script), or work on the records whose result becomes the reply.
namespace zarvel::board {

struct BoardRequest {
    QByteArray method;  // GET or HEAD
    QByteArray target;  // the path and query, as the request line holds them
    QByteArray acceptLanguage;
};

// Work for a thread that holds a connection to the records: run() gives the reply, or the reason
// the records could not be read, which unavailable() then turns into this request's reply (as it
// does when the records cannot be reached at all, or do not answer within the deadline).
struct RecordsWork {
    std::function<records::OrFailure<Reply>(records::RecordsReader&)> run;
    std::function<Reply(const QString& reason)> unavailable;
    std::chrono::milliseconds deadline{};
};

using Answer = std::variant<Reply, RecordsWork>;

// How long a page or the API waits for the records, and the health check (its callers want an
// answer within 2 s).
constexpr std::chrono::milliseconds kRecordsDeadline{10'000};
constexpr std::chrono::milliseconds kHealthDeadline{2'000};

class Board {
public:
    using Clock = std::function<QDateTime()>;
    explicit Board(Clock now = &QDateTime::currentDateTimeUtc);

    Answer answer(const BoardRequest& request) const;

    // Every page and API asks for credentials when the board has users, but the health check,
    // which a service manager or a load balancer calls without any.
    static bool asksForCredentials(const QByteArray& target);

    // A request refused for `reason`, in the form its target's clients read: JSON for the API,
    // one line of text for the rest.
    static Reply refusal(const QByteArray& target, int status, const QString& reason);

private:
    Clock now_;
};

}  // namespace zarvel::board
