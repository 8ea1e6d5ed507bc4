/*
 * Maps attempt results to and from their stored words through one table, and formats times and
 * profile hashes the way the records keep them.
 */
#include "records/Attempt.h"

#include <QCryptographicHash>
#include <array>
#include <utility>

namespace zarvel::records {

namespace {

// clang-format off
constexpr std::array<std::pair<AttemptResult, const char*>, 4> kResultWords{{
    {AttemptResult::Ok, "ok"},
    {AttemptResult::Failed, "failed"},
    {AttemptResult::AlreadyDone, "already-done"},
    {AttemptResult::Interrupted, "interrupted"},
}};
// clang-format on

}  // namespace

QString resultWord(AttemptResult result) {
    for (const auto& [value, word] : kResultWords) {
        if (value == result) return QString::fromLatin1(word);
    }
    // A result missing from kResultWords gives an empty word.
    return {};
}

std::optional<AttemptResult> resultFromWord(const QString& word) {
    for (const auto& [value, text] : kResultWords) {
        // Matching is exact and case-sensitive, so "OK" or "ok " finds no result.
        if (word == QLatin1String(text)) return value;
    }
    return std::nullopt;
}

QString timeText(const QDateTime& time) {
    // Converting to UTC first makes the trailing Z true, whatever time spec the caller's time has.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// toHex writes lower-case digits, so equal contents always give equal text.
QString profileHash(const QByteArray& content) {
    return QString::fromLatin1(
        QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

}  // namespace zarvel::records
