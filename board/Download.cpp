#include "board/Download.h"

#include <QJsonDocument>

#include "records/HistoryFormat.h"

namespace zarvel::board {

namespace {

// Attempts per query: each chunk a short query of its own, about 0.5 MB of text.
constexpr int kChunkAttempts = 1000;

}  // namespace

Download::Download(records::AttemptSelection selection, DownloadFormat format)
    : selection_(std::move(selection)), format_(format) {}

QByteArray Download::head() const {
    if (format_ != DownloadFormat::Csv) return {};
    return records::historyCsvHeader().toUtf8() + '\n';
}

records::OrFailure<QByteArray> Download::next(records::RecordsReader& reader) {
    if (finished_) return QByteArray();
    const int wanted = int(std::min<qint64>(kChunkAttempts, kMostDownloadAttempts - handedOver_));
    auto chunk = reader.chunk(selection_, cursor_, wanted);
    if (const auto* why = failureIn(chunk)) return *why;
    records::AttemptChunk& read = std::get<records::AttemptChunk>(chunk);
    QByteArray text;
    for (const records::Attempt& attempt : read.attempts) {
        text += format_ == DownloadFormat::Csv
                    ? records::attemptCsvRow(attempt).toUtf8()
                    : QJsonDocument(records::attemptJson(attempt)).toJson(QJsonDocument::Compact);
        text += '\n';
    }
    handedOver_ += qint64(read.attempts.size());
    cursor_ = read.next;
    // Attempts recorded after the selection was counted stop at the bound all the same.
    finished_ = !cursor_ || handedOver_ >= kMostDownloadAttempts;
    return text;
}

}  // namespace zarvel::board
