/*
 * Turns each GET or HEAD into an answer: it splits the target at its first '?', percent-decodes
 * the path, parses the query, picks the page language and then dispatches on the path. Malformed
 * input is refused at once with 400, as JSON under /api/ and as text elsewhere. Routes that read
 * the records return a RecordsWork instead of a reply. Its run closure captures copies of the
 * already validated values and of the page context, because it runs after answer() has returned.
 * Its unavailable closure builds the reply used when run reports a failure. Static assets and the
 * 404 come last, after every named route.
 */
#include "board/Board.h"

#include <QUrl>

#include "board/Assets.h"
#include "board/BoardJson.h"
#include "board/BoardQuery.h"
#include "board/Download.h"
#include "board/Language.h"
#include "board/Pages.h"
#include "records/HistoryFormat.h"

namespace zarvel::board {

namespace {

// A request as the routes see it.
struct Route {
    // The percent-decoded path, without the query.
    QString path;
    QueryValues query;
    PageContext page;
    // Set for HEAD, so that a download gets its headers but no Download object to stream rows
    // from.
    bool head = false;
};

constexpr int kOk = 200;
constexpr int kBadRequest = 400;
constexpr int kNotFound = 404;
constexpr int kUnavailable = 503;

// Every API route shares this: a records failure becomes a JSON 503 carrying the failure's reason,
// within the page deadline.
RecordsWork apiWork(std::function<records::OrFailure<Reply>(records::RecordsReader&)> run) {
    return {std::move(run), [](const QString& reason) { return jsonError(kUnavailable, reason); },
            kRecordsDeadline};
}

// Only asks the reader for check(), so it stays cheap. A failure gives a plain-text 503 within
// kHealthDeadline rather than the longer page deadline.
Answer healthCheck() {
    return RecordsWork{[](records::RecordsReader& reader) -> records::OrFailure<Reply> {
                           auto version = reader.check();
                           if (const auto* why = failureIn(version)) return *why;
                           return plainReply(kOk, QStringLiteral("ok"));
                       },
                       [](const QString& reason) { return textReply(kUnavailable, reason); },
                       kHealthDeadline};
}

// The period is resolved against now() when the request arrives, and the clock is copied into the
// work. lineFigures then calls now() again once the summary has been read, so the figures' update
// time is the time of reading.
Answer summary(const Route& route, const Board::Clock& now) {
    auto period = summaryPeriod(route.query, now());
    if (const auto* why = failureIn(period)) return jsonError(kBadRequest, why->reason);
    return apiWork([period = std::get<Period>(period),
                    now](records::RecordsReader& reader) -> records::OrFailure<Reply> {
        auto read =
            reader.summary(period.since, period.until, timeStepFor(period), kRecentAttempts);
        if (const auto* why = failureIn(read)) return *why;
        return jsonReply(
            kOk, summaryJson(lineFigures(period, std::get<records::LineSummary>(read), now())));
    });
}

// Unlike the API, a records failure here still renders the line page, with null figures and the
// reason in place of the figures.
Answer lineRoute(const Route& route, const Board::Clock& now) {
    auto period = summaryPeriod(route.query, now());
    if (const auto* why = failureIn(period)) return textReply(kBadRequest, why->reason);
    // Copied out of the route because the closures outlive it.
    const Period chosen = std::get<Period>(period);
    const PageContext page = route.page;
    return RecordsWork{
        [chosen, page, now](records::RecordsReader& reader) -> records::OrFailure<Reply> {
            auto read =
                reader.summary(chosen.since, chosen.until, timeStepFor(chosen), kRecentAttempts);
            if (const auto* why = failureIn(read)) return *why;
            const LineFigures figures =
                lineFigures(chosen, std::get<records::LineSummary>(read), now());
            return htmlReply(kOk, linePage(page, chosen, &figures, {}));
        },
        [chosen, page](const QString& reason) {
            return htmlReply(kUnavailable, linePage(page, chosen, nullptr, reason));
        },
        kRecordsDeadline};
}

// The selection and page of a list; it fails when either is malformed.
OrFailure<std::pair<records::AttemptSelection, qint64>> listOf(const Route& route) {
    auto selection = attemptSelection(route.query);
    if (const auto* why = failureIn(selection)) return *why;
    // The selection is checked before the page, so a request with both malformed reports the
    // selection's reason.
    auto page = pageNumber(route.query);
    if (const auto* why = failureIn(page)) return *why;
    return std::pair(std::get<records::AttemptSelection>(selection), std::get<qint64>(page));
}

Answer apiAttempts(const Route& route) {
    auto list = listOf(route);
    if (const auto* why = failureIn(list)) return jsonError(kBadRequest, why->reason);
    return apiWork([list = std::get<0>(list)](
                       records::RecordsReader& reader) -> records::OrFailure<Reply> {
        // Pages count from 1, so page 1 reads from offset 0 and page 3 from offset 2 * kPageSize,
        // at most kPageSize rows each time.
        auto page = reader.page(list.first, (list.second - 1) * kPageSize, kPageSize);
        if (const auto* why = failureIn(page)) return *why;
        return jsonReply(kOk, attemptPageJson(std::get<records::AttemptPage>(page), list.second));
    });
}

// The same read as apiAttempts, but the failure becomes an HTML message page that names the
// records as unreachable.
Answer attemptsRoute(const Route& route) {
    auto list = listOf(route);
    if (const auto* why = failureIn(list)) return textReply(kBadRequest, why->reason);
    const PageContext page = route.page;
    return RecordsWork{
        [list = std::get<0>(list),
         page](records::RecordsReader& reader) -> records::OrFailure<Reply> {
            auto read = reader.page(list.first, (list.second - 1) * kPageSize, kPageSize);
            if (const auto* why = failureIn(read)) return *why;
            return htmlReply(kOk,
                             attemptsPage(page, std::get<records::AttemptPage>(read), list.second));
        },
        [page](const QString& reason) {
            return htmlReply(kUnavailable,
                             messagePage(page, page.texts().attempts,
                                         page.texts().databaseUnreachable + reason, reason));
        },
        kRecordsDeadline};
}

// Counts the selection before anything else, so a download over kMostDownloadAttempts is refused
// with 400 while only headers have been decided. The reply sets no body itself; the rows are left
// to the Download object it carries.
Answer download(const Route& route, DownloadFormat format) {
    auto selection = attemptSelection(route.query);
    if (const auto* why = failureIn(selection)) return textReply(kBadRequest, why->reason);
    return RecordsWork{
        [selection = std::get<records::AttemptSelection>(selection), format,
         head = route.head](records::RecordsReader& reader) -> records::OrFailure<Reply> {
            auto count = reader.count(selection);
            if (const auto* why = failureIn(count)) return *why;
            if (std::get<qint64>(count) > kMostDownloadAttempts) {
                return textReply(kBadRequest,
                                 QStringLiteral("the selection holds %1 attempts, more than the "
                                                "%2 a download holds: ask for a shorter period")
                                     .arg(std::get<qint64>(count))
                                     .arg(kMostDownloadAttempts));
            }
            // Any format other than Csv gets the JSON Lines type and file name.
            const bool csv = format == DownloadFormat::Csv;
            Reply reply;
            reply.contentType = csv ? "text/csv; charset=utf-8; header=present"
                                    : "application/x-ndjson; charset=utf-8";
            reply.headers.emplace_back("Content-Disposition",
                                       csv ? "attachment; filename=\"attempts.csv\""
                                           : "attachment; filename=\"attempts.json\"");
            // For HEAD the reply keeps the type and disposition headers but has no Download to
            // produce a body.
            if (!head) reply.download = std::make_shared<Download>(selection, format);
            return reply;
        },
        [](const QString& reason) { return textReply(kUnavailable, reason); }, kRecordsDeadline};
}

// Carries the records' parse failure over into the board's own Failure type, so it fits the
// board's OrFailure.
OrFailure<std::uint16_t> moduleId(const QString& text) {
    auto id = records::parseRandomId(text);
    if (const records::Failure* why = failureIn(id)) return Failure{why->reason};
    return std::get<std::uint16_t>(id);
}

Answer apiModule(const QString& idText) {
    auto id = moduleId(idText);
    if (const auto* why = failureIn(id)) return jsonError(kBadRequest, why->reason);
    return apiWork([id = std::get<std::uint16_t>(id)](
                       records::RecordsReader& reader) -> records::OrFailure<Reply> {
        auto attempts = reader.moduleAttempts(id);
        if (const auto* why = failureIn(attempts)) return *why;
        const auto& found = std::get<std::vector<records::Attempt>>(attempts);
        // An ID that parses but has no attempts on record gets a 404, not an empty module.
        if (found.empty()) {
            return jsonError(kNotFound,
                             QStringLiteral("no attempt on record for random ID %1").arg(id));
        }
        return jsonReply(kOk, moduleJson(id, found));
    });
}

Answer moduleRoute(const Route& route, const QString& idText) {
    auto id = moduleId(idText);
    if (const auto* why = failureIn(id)) return textReply(kBadRequest, why->reason);
    const PageContext page = route.page;
    const std::uint16_t randomId = std::get<std::uint16_t>(id);
    return RecordsWork{
        [randomId, page](records::RecordsReader& reader) -> records::OrFailure<Reply> {
            auto attempts = reader.moduleAttempts(randomId);
            if (const auto* why = failureIn(attempts)) return *why;
            const auto& found = std::get<std::vector<records::Attempt>>(attempts);
            // Here the message page gets the same words as both its title and its text.
            if (found.empty()) {
                const QString words = page.texts().unknownModule.arg(randomId);
                return htmlReply(kNotFound, messagePage(page, words, words));
            }
            return htmlReply(kOk, modulePage(page, randomId, found));
        },
        [randomId, page](const QString& reason) {
            const QString title = page.texts().module.arg(randomId);
            return htmlReply(
                kUnavailable,
                messagePage(page, title, page.texts().databaseUnreachable + reason, reason));
        },
        kRecordsDeadline};
}

// The search box on the line page sends ?id=: its module's page is /modules/ID.
Answer moduleSearch(const Route& route) {
    const std::optional<QString> text = route.query.value(QStringLiteral("id"));
    if (!text) return textReply(kBadRequest, QStringLiteral("id: give the module's random ID"));
    // Surrounding spaces are trimmed away, so " 42 " redirects to /modules/42.
    auto id = moduleId(text->trimmed());
    if (const auto* why = failureIn(id)) return textReply(kBadRequest, why->reason);
    // 303 makes the browser follow the Location with a GET.
    Reply reply =
        textReply(303, QStringLiteral("see /modules/%1").arg(std::get<std::uint16_t>(id)));
    QString location = QStringLiteral("/modules/%1").arg(std::get<std::uint16_t>(id));
    // The language is carried into the redirect only when the page context has one, so the module
    // page keeps it.
    if (const auto lang = route.page.lang()) location += QStringLiteral("?lang=") + *lang;
    reply.headers.emplace_back("Location", location.toUtf8());
    return reply;
}

Answer notFound(const QString& path) {
    return textReply(kNotFound, QStringLiteral("there is no page %1 on this board").arg(path));
}

}  // namespace

// Stored so that the line page and the summary can be given a fixed clock in place of the current
// UTC time.
Board::Board(Clock now) : now_(std::move(now)) {}

// The path is percent-decoded before the comparison, so an encoded form of /healthz is exempt as
// well. Anything after '?' is ignored.
bool Board::asksForCredentials(const QByteArray& target) {
    const qsizetype question = target.indexOf('?');
    const QByteArray path = question < 0 ? target : target.left(question);
    return QUrl::fromPercentEncoding(path) != QLatin1String("/healthz");
}

// Decides on the raw, undecoded target, unlike answer().
Reply Board::refusal(const QByteArray& target, int status, const QString& reason) {
    return target.startsWith("/api/") ? jsonError(status, reason) : textReply(status, reason);
}

Answer Board::answer(const BoardRequest& request) const {
    const qsizetype question = request.target.indexOf('?');
    Route route;
    route.path =
        QUrl::fromPercentEncoding(question < 0 ? request.target : request.target.left(question));
    route.head = request.method == "HEAD";
    // Decided before the query is parsed, so a malformed query under /api/ is still refused in
    // JSON.
    const bool api = route.path.startsWith(QLatin1String("/api/"));
    auto query = QueryValues::parse(question < 0 ? QByteArray() : request.target.mid(question + 1));
    if (const auto* why = failureIn(query)) {
        return api ? jsonError(kBadRequest, why->reason) : textReply(kBadRequest, why->reason);
    }
    route.query = std::get<QueryValues>(query);
    const std::optional<QString> lang = route.query.value(QStringLiteral("lang"));
    route.page.language = chooseLanguage(lang, request.acceptLanguage);
    // Only "zh" or "en" counts as given; any other lang value leaves the choice to chooseLanguage,
    // and languageGiven stays false.
    route.page.languageGiven = lang == QLatin1String("zh") || lang == QLatin1String("en");
    route.page.path = route.path;
    route.page.query = route.query;

    const QString& path = route.path;
    // Exact /modules is the search form's target. Anything longer under /modules/ hands its
    // remainder to moduleId: "/modules/42" gives "42", and "/modules/" gives an empty string for
    // moduleId to judge.
    const QLatin1String modules("/modules/"), apiModules("/api/modules/");
    if (path == QLatin1String("/")) return lineRoute(route, now_);
    if (path == QLatin1String("/attempts")) return attemptsRoute(route);
    if (path == QLatin1String("/attempts.csv")) return download(route, DownloadFormat::Csv);
    if (path == QLatin1String("/attempts.json")) return download(route, DownloadFormat::JsonLines);
    if (path == QLatin1String("/modules")) return moduleSearch(route);
    if (path.startsWith(modules)) return moduleRoute(route, path.mid(modules.size()));
    if (path == QLatin1String("/api/summary")) return summary(route, now_);
    if (path == QLatin1String("/api/attempts")) return apiAttempts(route);
    if (path.startsWith(apiModules)) return apiModule(path.mid(apiModules.size()));
    if (path == QLatin1String("/healthz")) return healthCheck();
    // Checked only after every named route, so an asset can never hide a page.
    if (std::optional<Reply> asset = staticAsset(path)) return *asset;
    // An unknown /api/ path is answered in JSON and any other in text, both with 404.
    return api ? jsonError(kNotFound, QStringLiteral("there is no API %1").arg(path))
               : notFound(path);
}

}  // namespace zarvel::board
