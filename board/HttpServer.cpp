#include "board/HttpServer.h"

#include <microhttpd.h>

#include <QRegularExpression>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>

#include "board/Deadlines.h"
#include "board/Download.h"
#include "board/JobThreads.h"
#include "board/RecordsWorkers.h"
#include "board/Users.h"

namespace zarvel::board {

namespace {

using Clock = std::chrono::steady_clock;

// Threads with a connection to the records each: as many pages at once as a line's supervisors
// and scripts ask for, without holding many connections on a shared server.
constexpr int kRecordsThreads = 4;
// The memory of one connection: the request line and the headers at their longest, with room
// for what the library keeps of them and for the reply's headers. Longer ones run out of it and
// the library itself answers 414 (request line) or 431 (headers).
constexpr std::size_t kConnectionMemory = 32 * 1024;
// Wrong credentials are answered a second after they came, whatever the check cost.
constexpr auto kWrongCredentialsDelay = std::chrono::seconds(1);
constexpr std::size_t kDownloadBlock = 64 * 1024;
const char* const kRealm = "zarvel-board";
// TLS 1.2 and 1.3 only, with GnuTLS's usual choice of ciphers in them.
const char* const kTlsPriorities = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

struct NoState {};

// A connection suspended until another thread gives it what it waits for: its reply, or a
// download's next chunk. Whichever comes first of the work, its deadline and the board's end
// is given; the rest find it answered and do nothing. All of them, and the board's end, go through
// one lock, so that a connection is resumed once, and never after the library has stopped.
class Suspension {
public:
    virtual ~Suspension() = default;
    virtual void giveUp() = 0;  // the board is ending
};

class Suspensions {
public:
    // Suspends the connection until `suspension` is given its value. False once the board ends.
    bool suspend(MHD_Connection* connection, const std::shared_ptr<Suspension>& suspension) {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        MHD_suspend_connection(connection);
        waiting_.insert(suspension);
        return true;
    }

    // Gives every waiting connection up, resumed; none is suspended after.
    void stop() {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        const auto waiting = std::move(waiting_);
        for (const auto& suspension : waiting) suspension->giveUp();
    }

    std::mutex mutex_;
    std::set<std::shared_ptr<Suspension>> waiting_;
    bool stopping_ = false;
};

template <typename T>
class Waiting : public Suspension, public std::enable_shared_from_this<Waiting<T>> {
public:
    Waiting(MHD_Connection* connection, Suspensions& suspensions, T onStop)
        : connection_(connection), suspensions_(suspensions), onStop_(std::move(onStop)) {}

    // Resumes the connection with `value`, unless it was given one already.
    void give(T value) {
        std::lock_guard lock(suspensions_.mutex_);
        answer(std::move(value));
    }

    void giveUp() override { answer(std::move(onStop_)); }  // under the lock, from stop()

    bool answered() {
        std::lock_guard lock(suspensions_.mutex_);
        return answered_;
    }

    // On the library's thread, once resumed.
    T take() {
        std::lock_guard lock(suspensions_.mutex_);
        return std::move(value_);
    }

private:
    void answer(T value) {
        if (answered_) return;
        answered_ = true;
        value_ = std::move(value);
        suspensions_.waiting_.erase(this->shared_from_this());
        MHD_resume_connection(connection_);
    }

    MHD_Connection* connection_;
    Suspensions& suspensions_;
    T onStop_;
    bool answered_ = false;
    T value_{};
};

using WaitingReply = Waiting<Reply>;
using Chunk = records::OrFailure<QByteArray>;
using WaitingChunk = Waiting<Chunk>;

// One request, from its request line to its end.
struct Request {
    QByteArray rawUri;
    bool started = false;
    // It was suspended during one of the library's header-time calls: the call after its resume is
    // one of those again, where a reply queued would close the connection.
    bool suspendedAtHeaders = false;
    Clock::time_point start;
    std::optional<Reply> reply;
    std::shared_ptr<WaitingReply> waiting;
    bool queued = false;  // answered at its headers, the connection to close after
};

// A request refused before it reaches the board: at its end, or at once (the connection closed
// after the reply, the rest of the request unread).
struct Refusal {
    Reply reply;
    bool atOnce = false;
};

Reply stoppingReply() {
    return textReply(MHD_HTTP_SERVICE_UNAVAILABLE, QStringLiteral("the board is stopping"));
}

QString didNotAnswer(std::chrono::milliseconds deadline) {
    return QStringLiteral("the records database did not answer within %1 s")
        .arg(double(deadline.count()) / 1000.0);
}

// The work done on a records thread: the reply, or what the records' state makes of it.
Reply runOn(RecordsSession& session, const RecordsWork& work) {
    auto result = session.read(work.run);
    if (const auto* why = failureIn(result)) return work.unavailable(why->reason);
    return std::get<Reply>(std::move(result));
}

// 401, asking the browser for a name and password.
Reply credentialsAsked(const QByteArray& target, const QString& reason) {
    Reply reply = Board::refusal(target, MHD_HTTP_UNAUTHORIZED, reason);
    reply.headers.emplace_back("WWW-Authenticate",
                               QByteArray("Basic realm=\"") + kRealm + "\", charset=\"UTF-8\"");
    return reply;
}

QByteArray headerValue(MHD_Connection* connection, const char* name) {
    return QByteArray(MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name));
}

MHD_Result countHeader(void* total, MHD_ValueKind, const char* key, const char* value) {
    // "Name: value\r\n" as the client sent it, give or take the spaces the library trimmed.
    *static_cast<qsizetype*>(total) += qsizetype(std::strlen(key) + std::strlen(value) + 4);
    return MHD_YES;
}

// Why the library did not start, from the last thing it said.
Failure startFailure(const ServerSettings& settings, QString said) {
    static const QRegularExpression bindFailure(QStringLiteral("^Failed to bind to port \\d+: "));
    const QString address = settings.listen.text(settings.listen.port);
    if (said.contains(bindFailure)) {
        return Failure{
            QStringLiteral("cannot listen on %1: %2").arg(address, said.remove(bindFailure))};
    }
    if (!settings.tlsCertificate.isEmpty()) {
        return Failure{
            QStringLiteral("cannot serve HTTPS on %1 with the certificate and key given: %2")
                .arg(address, said)};
    }
    return Failure{QStringLiteral("cannot listen on %1: %2").arg(address, said)};
}

}  // namespace

struct HttpServer::Impl {
    Board board;
    Users* users = nullptr;
    ListenAddress listen;
    bool tls = false;
    QByteArray certificate;  // NUL-terminated for the library
    QByteArray key;
    std::atomic<int> connections{0};
    std::mutex logMutex;
    QString lastLogged;  // the library's last message, for why it could not start
    Suspensions suspensions;
    Deadlines deadlines;
    std::unique_ptr<RecordsWorkers> records;
    JobThreads<NoState> passwordChecks{1, [] { return std::make_unique<NoState>(); }};
    MHD_Daemon* daemon = nullptr;
    quint16 port = 0;

    explicit Impl(Board b) : board(std::move(b)) {}

    // The library's callbacks, each on its own thread.
    static MHD_Result admit(void* cls, const sockaddr*, socklen_t);
    static void notifyConnection(void* cls, MHD_Connection*, void**,
                                 MHD_ConnectionNotificationCode);
    static void* requestLine(void* cls, const char* uri, MHD_Connection*);
    static void requestEnded(void* cls, MHD_Connection*, void** context,
                             MHD_RequestTerminationCode);
    static void log(void* cls, const char* format, va_list arguments);
    static MHD_Result handle(void* cls, MHD_Connection* connection, const char* url,
                             const char* method, const char* version, const char* upload,
                             size_t* uploadSize, void** context);

    void begin(MHD_Connection* connection, Request& request, const char* method,
               const char* version);
    std::optional<Refusal> refusal(MHD_Connection* connection, const Request& request,
                                   const QByteArray& method, const char* version);
    void checkCredentials(MHD_Connection* connection, Request& request, const BoardRequest& asked);
    void answer(MHD_Connection* connection, Request& request, const BoardRequest& asked);
    void continueWith(const std::shared_ptr<WaitingReply>& waiting, const BoardRequest& asked);
    void runWork(const std::shared_ptr<WaitingReply>& waiting, RecordsWork work);
    bool suspend(MHD_Connection* connection, Request& request);
    MHD_Result queue(MHD_Connection* connection, const Request& request, Reply reply);
    MHD_Response* streamResponse(MHD_Connection* connection, std::shared_ptr<Download> download);
};

namespace {

// A download's body as the library asks for it: the text read so far, and when that runs out the
// next chunk read on a records thread while the connection waits, suspended.
struct Stream {
    HttpServer::Impl* server;
    MHD_Connection* connection;
    std::shared_ptr<Download> download;
    QByteArray buffer;
    std::shared_ptr<WaitingChunk> waiting;
    qsizetype sent = 0;
    bool failed = false;
};

}  // namespace

MHD_Result HttpServer::Impl::admit(void* cls, const sockaddr*, socklen_t) {
    // One thread accepts, so the count cannot change under this check.
    return static_cast<Impl*>(cls)->connections.load() < kMostConnections ? MHD_YES : MHD_NO;
}

void HttpServer::Impl::notifyConnection(void* cls, MHD_Connection*, void**,
                                        MHD_ConnectionNotificationCode code) {
    auto& count = static_cast<Impl*>(cls)->connections;
    if (code == MHD_CONNECTION_NOTIFY_STARTED) ++count;
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) --count;
}

void* HttpServer::Impl::requestLine(void*, const char* uri, MHD_Connection*) {
    auto* request = new Request;
    request->rawUri = uri;
    return request;
}

void HttpServer::Impl::requestEnded(void*, MHD_Connection*, void** context,
                                    MHD_RequestTerminationCode) {
    delete static_cast<Request*>(*context);
    *context = nullptr;
}

void HttpServer::Impl::log(void* cls, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    auto* impl = static_cast<Impl*>(cls);
    std::lock_guard lock(impl->logMutex);
    impl->lastLogged = QString::fromLocal8Bit(text).trimmed();
}

// Each request comes here several times: at its headers (again after each resume while there),
// with each piece of a body, and once complete. It is answered only then, so that the connection
// stays open for the client's next request; a reply given at the headers would close it.
MHD_Result HttpServer::Impl::handle(void* cls, MHD_Connection* connection, const char*,
                                    const char* method, const char* version, const char*,
                                    size_t* uploadSize, void** context) {
    Impl& impl = *static_cast<Impl*>(cls);
    Request& request = *static_cast<Request*>(*context);
    if (request.queued) return MHD_YES;
    if (!request.started) {
        request.started = true;
        request.start = Clock::now();
        impl.begin(connection, request, method, version);
        return MHD_YES;
    }
    if (*uploadSize > 0) {
        *uploadSize = 0;  // a body on GET is read and ignored
        return MHD_YES;
    }
    if (request.waiting) {
        request.reply = request.waiting->take();
        request.waiting.reset();
    }
    if (request.suspendedAtHeaders) {
        request.suspendedAtHeaders = false;
        return MHD_YES;
    }
    if (!request.reply) {
        return impl.queue(connection, request,
                          textReply(MHD_HTTP_INTERNAL_SERVER_ERROR, QStringLiteral("no reply")));
    }
    Reply reply = std::move(*request.reply);
    request.reply.reset();
    return impl.queue(connection, request, std::move(reply));
}

void HttpServer::Impl::begin(MHD_Connection* connection, Request& request, const char* method,
                             const char* version) {
    const QByteArray methodName(method);
    if (std::optional<Refusal> refused = refusal(connection, request, methodName, version)) {
        if (refused->atOnce) {
            request.queued = true;
            queue(connection, request, std::move(refused->reply));
        } else {
            request.reply = std::move(refused->reply);
        }
        return;
    }
    const BoardRequest asked{methodName, request.rawUri,
                             headerValue(connection, MHD_HTTP_HEADER_ACCEPT_LANGUAGE)};
    if (users && Board::asksForCredentials(request.rawUri)) {
        checkCredentials(connection, request, asked);
        return;
    }
    answer(connection, request, asked);
}

// What the request is refused, if anything, before any page is considered: too long, a body
// too large to ignore, a method the board does not answer.
std::optional<Refusal> HttpServer::Impl::refusal(MHD_Connection* connection, const Request& request,
                                                 const QByteArray& method, const char* version) {
    const qsizetype requestLine =
        method.size() + 1 + request.rawUri.size() + 1 + qsizetype(std::strlen(version));
    if (requestLine > kLongestRequestLine) {
        return Refusal{textReply(
            MHD_HTTP_URI_TOO_LONG,
            QStringLiteral("the request line is longer than %1 bytes").arg(kLongestRequestLine))};
    }
    qsizetype headers = 0;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &countHeader, &headers);
    if (headers > kLongestHeaders) {
        return Refusal{textReply(
            MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
            QStringLiteral("the request's headers are longer than %1 bytes").arg(kLongestHeaders))};
    }
    const QByteArray length = headerValue(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
    const bool chunked = !headerValue(connection, MHD_HTTP_HEADER_TRANSFER_ENCODING).isEmpty();
    if (chunked || length.toLongLong() > kLargestIgnoredBody) {
        // Refused at once, the connection closed after: nothing more of it is read.
        return Refusal{Board::refusal(request.rawUri, MHD_HTTP_CONTENT_TOO_LARGE,
                                      QStringLiteral("the board takes no request body")),
                       true};
    }
    if (method != "GET" && method != "HEAD") {
        Reply reply = Board::refusal(request.rawUri, MHD_HTTP_METHOD_NOT_ALLOWED,
                                     QStringLiteral("the board only answers GET and HEAD"));
        reply.headers.emplace_back("Allow", "GET, HEAD");
        return Refusal{std::move(reply)};
    }
    return std::nullopt;
}

void HttpServer::Impl::checkCredentials(MHD_Connection* connection, Request& request,
                                        const BoardRequest& asked) {
    char* password = nullptr;
    char* name = MHD_basic_auth_get_username_password(connection, &password);
    const QByteArray user(name ? name : "");
    const QByteArray secret(password ? password : "");
    const bool given = name != nullptr;
    MHD_free(name);
    MHD_free(password);
    if (!given) {
        request.reply =
            credentialsAsked(asked.target, QStringLiteral("give your name and password"));
        return;
    }
    if (users->knownGood(user, secret)) {
        answer(connection, request, asked);
        return;
    }
    // The slow check runs off the library's thread; the request waits, suspended.
    if (!suspend(connection, request)) return;
    const auto waiting = request.waiting;
    const Clock::time_point start = request.start;
    passwordChecks.post([this, waiting, asked, user, secret, start](NoState&) {
        if (users->check(user, secret)) {
            continueWith(waiting, asked);
            return;
        }
        deadlines.at(start + kWrongCredentialsDelay, [waiting, target = asked.target] {
            waiting->give(credentialsAsked(target, QStringLiteral("wrong name or password")));
        });
    });
}

void HttpServer::Impl::answer(MHD_Connection* connection, Request& request,
                              const BoardRequest& asked) {
    Answer answered = board.answer(asked);
    if (Reply* reply = std::get_if<Reply>(&answered)) {
        request.reply = std::move(*reply);
        return;
    }
    if (!suspend(connection, request)) return;
    runWork(request.waiting, std::get<RecordsWork>(std::move(answered)));
}

// After the credentials' check, off the library's thread, with the connection still suspended.
void HttpServer::Impl::continueWith(const std::shared_ptr<WaitingReply>& waiting,
                                    const BoardRequest& asked) {
    Answer answered = board.answer(asked);
    if (Reply* reply = std::get_if<Reply>(&answered)) {
        waiting->give(std::move(*reply));
        return;
    }
    runWork(waiting, std::get<RecordsWork>(std::move(answered)));
}

void HttpServer::Impl::runWork(const std::shared_ptr<WaitingReply>& waiting, RecordsWork work) {
    deadlines.at(Clock::now() + work.deadline,
                 [waiting, unavailable = work.unavailable, deadline = work.deadline] {
                     waiting->give(unavailable(didNotAnswer(deadline)));
                 });
    records->post([waiting, work = std::move(work)](RecordsSession& session) {
        if (waiting->answered()) return;  // its deadline passed while it waited for a thread
        waiting->give(runOn(session, work));
    });
}

bool HttpServer::Impl::suspend(MHD_Connection* connection, Request& request) {
    request.waiting = std::make_shared<WaitingReply>(connection, suspensions, stoppingReply());
    if (!suspensions.suspend(connection, request.waiting)) {
        request.waiting.reset();
        request.reply = stoppingReply();
        return false;
    }
    request.suspendedAtHeaders = true;
    return true;
}

MHD_Result HttpServer::Impl::queue(MHD_Connection* connection, const Request& request,
                                   Reply reply) {
    MHD_Response* response =
        reply.download ? streamResponse(connection, std::move(reply.download))
                       : MHD_create_response_from_buffer(std::size_t(reply.body.size()),
                                                         reply.body.data(), MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    const auto add = [response](const QByteArray& name, const QByteArray& value) {
        MHD_add_response_header(response, name.constData(), value.constData());
    };
    bool cacheGiven = false;
    for (const auto& [name, value] : reply.headers) {
        add(name, value);
        cacheGiven = cacheGiven || name == "Cache-Control";
    }
    if (!reply.contentType.isEmpty()) add("Content-Type", reply.contentType);
    if (!cacheGiven) add("Cache-Control", "no-store");
    add("X-Content-Type-Options", "nosniff");
    add("Referrer-Policy", "no-referrer");
    if (reply.contentType.startsWith("text/html")) {
        // Only the board's own style, script and picture; nothing inline, nothing elsewhere.
        add("Content-Security-Policy",
            "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
            "connect-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'");
        add("X-Frame-Options", "DENY");
    }
    // The board's own time for the request, from its headers to its reply (a download's
    // first bytes): what the benchmark measures.
    const std::chrono::duration<double, std::milli> took = Clock::now() - request.start;
    add("Server-Timing", QByteArray("app;dur=") + QByteArray::number(took.count(), 'f', 3));
    const MHD_Result queued = MHD_queue_response(connection, unsigned(reply.status), response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Response* HttpServer::Impl::streamResponse(MHD_Connection* connection,
                                               std::shared_ptr<Download> download) {
    auto* stream = new Stream{.server = this,
                              .connection = connection,
                              .download = download,
                              .buffer = download->head(),
                              .waiting = {}};
    const auto read = [](void* cls, uint64_t, char* buffer, size_t most) -> ssize_t {
        Stream& s = *static_cast<Stream*>(cls);
        if (s.waiting) {
            Chunk chunk = s.waiting->take();
            s.waiting.reset();
            if (const QByteArray* text = std::get_if<QByteArray>(&chunk)) {
                s.buffer = *text;
                s.sent = 0;
            } else {
                s.failed = true;
            }
        }
        if (s.sent < s.buffer.size()) {
            const auto n = std::min<qsizetype>(qsizetype(most), s.buffer.size() - s.sent);
            std::memcpy(buffer, s.buffer.constData() + s.sent, std::size_t(n));
            s.sent += n;
            return ssize_t(n);
        }
        if (s.failed) return MHD_CONTENT_READER_END_WITH_ERROR;  // the client sees it cut short
        if (s.download->finished()) return MHD_CONTENT_READER_END_OF_STREAM;
        Impl& impl = *s.server;
        s.waiting = std::make_shared<WaitingChunk>(
            s.connection, impl.suspensions,
            Chunk(records::Failure{QStringLiteral("the board is stopping")}));
        if (!impl.suspensions.suspend(s.connection, s.waiting)) {
            return MHD_CONTENT_READER_END_WITH_ERROR;
        }
        const auto waiting = s.waiting;
        impl.deadlines.at(Clock::now() + kRecordsDeadline, [waiting] {
            waiting->give(Chunk(records::Failure{didNotAnswer(kRecordsDeadline)}));
        });
        impl.records->post([waiting, download = s.download](RecordsSession& session) {
            if (waiting->answered()) return;
            waiting->give(session.read(
                [&](records::RecordsReader& reader) { return download->next(reader); }));
        });
        return 0;  // nothing yet: the connection waits, suspended, for the chunk
    };
    const auto free = [](void* cls) { delete static_cast<Stream*>(cls); };
    return MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kDownloadBlock, read, stream, free);
}

OrFailure<std::unique_ptr<HttpServer>> HttpServer::start(const ServerSettings& settings,
                                                         Board board) {
    auto impl = std::make_unique<Impl>(std::move(board));
    impl->users = settings.users;
    impl->listen = settings.listen;
    impl->tls = !settings.tlsCertificate.isEmpty();
    impl->certificate = settings.tlsCertificate;
    impl->key = settings.tlsKey;
    impl->records = std::make_unique<RecordsWorkers>(settings.database, kRecordsThreads);

    sockaddr_storage address;
    settings.listen.toSockaddr(address);
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME |
                     MHD_USE_ERROR_LOG;
    if (settings.listen.host.protocol() == QAbstractSocket::IPv6Protocol) flags |= MHD_USE_IPv6;
    if (impl->tls) flags |= MHD_USE_TLS;
    MHD_OptionItem tlsOptions[] = {
        {MHD_OPTION_HTTPS_MEM_CERT, 0, impl->certificate.data()},
        {MHD_OPTION_HTTPS_MEM_KEY, 0, impl->key.data()},
        {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(kTlsPriorities)},
        {MHD_OPTION_END, 0, nullptr},
    };
    MHD_OptionItem noOptions[] = {{MHD_OPTION_END, 0, nullptr}};
    // The library stops accepting at its own limit, leaving further clients queued in the
    // kernel; with its limit one above ours it keeps accepting, and admit() closes the excess at
    // once.
    impl->daemon = MHD_start_daemon(
        flags, 0, &Impl::admit, impl.get(), &Impl::handle, impl.get(), MHD_OPTION_SOCK_ADDR,
        reinterpret_cast<sockaddr*>(&address), MHD_OPTION_CONNECTION_LIMIT,
        unsigned(kMostConnections + 1), MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, MHD_OPTION_NOTIFY_CONNECTION,
        &Impl::notifyConnection, impl.get(), MHD_OPTION_URI_LOG_CALLBACK, &Impl::requestLine,
        impl.get(), MHD_OPTION_NOTIFY_COMPLETED, &Impl::requestEnded, impl.get(),
        MHD_OPTION_EXTERNAL_LOGGER, &Impl::log, impl.get(), MHD_OPTION_ARRAY,
        impl->tls ? tlsOptions : noOptions, MHD_OPTION_END);
    if (!impl->daemon) return startFailure(settings, impl->lastLogged);
    impl->port = MHD_get_daemon_info(impl->daemon, MHD_DAEMON_INFO_BIND_PORT)->port;
    return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() {
    impl_->suspensions.stop();
    MHD_stop_daemon(impl_->daemon);
}

QString HttpServer::url() const {
    return QStringLiteral("%1://%2/")
        .arg(impl_->tls ? QStringLiteral("https") : QStringLiteral("http"),
             impl_->listen.text(impl_->port));
}

}  // namespace zarvel::board
