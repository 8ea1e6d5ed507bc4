#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>

#include "records/RecordsReader.h"

// A download of a selection of attempts, as `history --csv` or `history --json` prints them, read
// from the records a chunk at a time as the client takes it, so that neither the board's memory
// nor a query grows with the selection.
namespace zarvel::board {

// The most attempts a download holds; a larger selection is refused, asking for a shorter period.
constexpr qint64 kMostDownloadAttempts = 100'000;

enum class DownloadFormat { Csv, JsonLines };

class Download {
public:
    Download(records::AttemptSelection selection, DownloadFormat format);

    // What comes before the first attempt: the CSV header line.
    QByteArray head() const;

    // The next chunk's attempts as text, each on its line; empty once every attempt has been
    // handed over. It fails when the records cannot be read.
    records::OrFailure<QByteArray> next(records::RecordsReader& reader);

    bool finished() const { return finished_; }

private:
    records::AttemptSelection selection_;
    DownloadFormat format_;
    std::optional<records::AttemptCursor> cursor_;
    qint64 handedOver_ = 0;
    bool finished_ = false;
};

}  // namespace zarvel::board
