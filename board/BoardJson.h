#pragma once

#include <QJsonObject>
#include <cstdint>
#include <optional>
#include <vector>

#include "board/LineFigures.h"
#include "records/Attempt.h"
#include "records/RecordsReader.h"

// The board's API, the same data for scripts as the pages show: times ISO 8601 UTC, each attempt
// with the keys and values of `history --json`.
namespace zarvel::board {

// {"since", "until", "updated", "stations": [...], "totals": {...}, "hours": [...],
//  "reasons": [...], "recent": [...]}: "recent" is the line page's last attempts.
QJsonObject summaryJson(const LineFigures& figures);

// {"attempts": [...], "page", "pages", "total"}
QJsonObject attemptPageJson(const records::AttemptPage& page, qint64 pageNumber);

// {"random-id", "holds": {settings} | null, "since": time | null, "attempts": [...]}
QJsonObject moduleJson(std::uint16_t randomId, const std::vector<records::Attempt>& attempts);

// What a module holds now: its newest passing attempt among `attempts` (newest first).
const records::Attempt* holdingAttempt(const std::vector<records::Attempt>& attempts);

}  // namespace zarvel::board
