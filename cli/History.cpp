/*
 * Prints the attempts on record that match the command line's filter, one per line: as compact
 * JSON, as CSV rows after a header, or as text. In text form with a random ID given, the module's
 * latest passing attempt comes first. A database failure from either step ends the printing and is
 * returned as the command's failure.
 */
#include "cli/History.h"

#include <QJsonDocument>

#include "cli/Records.h"
#include "records/HistoryFormat.h"

namespace zarvel::cli {

namespace {

std::string idText(const std::optional<std::uint16_t>& id) {
    // A missing random ID shows as "-", as an empty adapter does below, so the text columns stay
    // in place.
    return id ? std::to_string(*id) : std::string("-");
}

// "2026-12-14T08:05:09.120Z  line-2  COM3  A10K1234  14972  line.json  ok  1830 ms: reason"
std::string attemptText(const records::Attempt& a) {
    std::string text = records::timeText(a.time).toStdString() + "  " + a.station.toStdString() +
                       "  " + a.port.toStdString() + "  " +
                       (a.adapter.isEmpty() ? std::string("-") : a.adapter.toStdString()) + "  " +
                       idText(a.randomId) + "  " + a.profile.toStdString() + "  " +
                       records::resultWord(a.result).toStdString() + "  " +
                       std::to_string(a.durationMs) + " ms";
    if (a.reason) text += ": " + a.reason->toStdString();
    return text;
}

// What the module holds: its latest passing attempt.
std::optional<Failure> printHolding(records::RecordsDatabase& db, std::uint16_t id,
                                    std::ostream& out) {
    auto latest = db.latestPassing(id);
    // The latest passing attempt is either a records failure or an optional attempt; a failure is
    // returned, while having no attempt is only reported and is not a failure.
    if (const records::Failure* why = failureIn(latest)) return recordsFailure(*why);
    const auto& attempt = std::get<std::optional<records::Attempt>>(latest);
    if (!attempt) {
        out << "random ID " << id << " has no passing attempt on record\n";
        return std::nullopt;
    }
    // Only the first 12 characters of the profile hash are shown.
    out << "random ID " << id << " holds " << attempt->profile.toStdString() << " (profile hash "
        << attempt->profileHash.left(12).toStdString() << "...) since "
        << records::timeText(attempt->time).toStdString() << ", station "
        << attempt->station.toStdString() << ", " << attempt->port.toStdString() << '\n';
    if (attempt->after) {
        out << "  settings: "
            << QJsonDocument(*attempt->after).toJson(QJsonDocument::Compact).toStdString() << '\n';
    }
    return std::nullopt;
}

}  // namespace

std::optional<Failure> printHistory(const CliOptions& o, records::RecordsDatabase& db,
                                    std::ostream& out) {
    records::HistoryFilter filter;
    filter.randomId = o.randomId;
    // An empty station name is not put into the filter.
    if (!o.stationName.isEmpty()) filter.station = o.stationName;
    filter.since = o.since;
    filter.failedOnly = o.failedOnly;

    const bool text = !o.json && !o.csv;
    // The holding line is text-only; JSON and CSV output hold attempt rows alone.
    if (text && o.randomId) {
        if (auto failure = printHolding(db, *o.randomId, out)) return failure;
    }
    // The CSV header goes out even when no row follows.
    if (o.csv) out << records::historyCsvHeader().toStdString() << '\n';
    int count = 0;
    const records::MaybeFailure why = db.forEachAttempt(filter, [&](const records::Attempt& a) {
        ++count;
        if (o.json) {
            out << QJsonDocument(records::attemptJson(a))
                       .toJson(QJsonDocument::Compact)
                       .toStdString()
                << '\n';
        } else if (o.csv) {
            out << records::attemptCsvRow(a).toStdString() << '\n';
        } else {
            out << attemptText(a) << '\n';
        }
    });
    // Flushed before the failure check, so rows already written reach the output even when the
    // walk then fails.
    out << std::flush;
    if (why) return recordsFailure(*why);
    // The no-match note is text-only and follows only a walk that did not fail.
    if (text && count == 0) out << "no attempts on record match\n";
    return std::nullopt;
}

}  // namespace zarvel::cli
