/*
 * Parses and runs the history command, which lists recorded attempts from the records database.
 * takeHistory gathers the options into HistoryOptions, refusing malformed --random-id or --since
 * values and refusing --json together with --csv. run reaches the database and hands it to
 * printHistory. printHistory builds a HistoryFilter, prints in the text form what a --random-id
 * module holds, then streams each matching attempt as a JSON line, a CSV row or a text line.
 */
#include "cli/commands/History.h"

#include <QJsonDocument>
#include <variant>

#include "cli/CommandContext.h"
#include "cli/DatabaseAccess.h"
#include "cli/commands/SharedOptions.h"
#include "records/HistoryFormat.h"

namespace zarvel::cli {

namespace {

// A parse failure is refused with its reason, prefixed by the option's name so the user sees which
// value was wrong.
std::uint16_t randomIdGiven(const QString& text) {
    const auto id = records::parseRandomId(text);
    if (const records::Failure* why = failureIn(id)) refuse("--random-id: " + why->reason);
    return std::get<std::uint16_t>(id);
}

QDateTime timeGiven(const QString& text) {
    const auto since = records::parseHistoryTime(text);
    if (const records::Failure* why = failureIn(since)) refuse("--since: " + why->reason);
    return std::get<QDateTime>(since);
}

constinit const Option<std::uint16_t> kRandomId{
    {"", "random-id", "ID",
     "only the module with this random ID (as get prints it, or 0x...\n"
     "hexadecimal); the text form also says what it holds and since when"},
    randomIdGiven};
constinit const Option<QDateTime> kSince{
    {"", "since", "TIME",
     "only attempts at TIME or later: an ISO 8601 date or date-time, UTC\n"
     "unless it carries an offset"},
    timeGiven};
constinit const Switch kFailed{{"", "failed", "", "only failed and interrupted attempts"}};
constinit const Switch kCsv{
    {"", "csv", "", "CSV with a header row instead of text (--json: JSON Lines)"}};

std::unique_ptr<CliCommand> takeHistory(const CommandInput& input) {
    auto command = std::make_unique<HistoryCommand>();
    HistoryOptions& o = command->options;
    // value_or turns an absent option into an empty string; printHistory leaves the station
    // unfiltered on an empty name.
    o.database = kDatabaseOption.in(input.options).value_or(QString());
    o.stationName = kStationNameOption.in(input.options).value_or(QString());
    o.randomId = kRandomId.in(input.options);
    o.since = kSince.in(input.options);
    o.failedOnly = kFailed.in(input.options);
    o.csv = kCsv.in(input.options);
    o.json = input.global.json;
    // Both pick the output format, so giving both is refused rather than one being silently
    // ignored.
    if (o.json && o.csv) refuse(QStringLiteral("history prints --json or --csv, not both"));
    return command;
}

std::string idText(const std::optional<std::uint16_t>& id) {
    // Attempts recorded without a random ID show "-" in that column.
    return id ? std::to_string(*id) : std::string("-");
}

// "2026-12-14T08:05:09.120Z  line-2  COM3  A10K1234  14972  line.json  ok  1830 ms: reason"
std::string attemptText(const records::Attempt& a) {
    // Columns are separated by two spaces, and a missing adapter is shown as "-" so the column
    // count stays fixed.
    std::string text = records::timeText(a.time).toStdString() + "  " + a.station.toStdString() +
                       "  " + a.port.toStdString() + "  " +
                       (a.adapter.isEmpty() ? std::string("-") : a.adapter.toStdString()) + "  " +
                       idText(a.randomId) + "  " + a.profile.toStdString() + "  " +
                       records::resultWord(a.result).toStdString() + "  " +
                       std::to_string(a.durationMs) + " ms";
    // The reason is appended after a colon only when the attempt carries one.
    if (a.reason) text += ": " + a.reason->toStdString();
    return text;
}

// What the module holds: its latest passing attempt.
MaybeFailure printHolding(records::RecordsDatabase& db, std::uint16_t id, std::ostream& out) {
    // The result is either a database failure or an optional attempt; only the failure stops
    // printHistory.
    auto latest = db.latestPassing(id);
    if (const records::Failure* why = failureIn(latest)) return recordsFailure(*why);
    const auto& attempt = std::get<std::optional<records::Attempt>>(latest);
    // Having no passing attempt is not a failure: the message is printed and the listing still
    // follows.
    if (!attempt) {
        out << "random ID " << id << " has no passing attempt on record\n";
        return std::nullopt;
    }
    // Only the first 12 characters of the profile hash are shown, followed by "...".
    out << "random ID " << id << " holds " << attempt->profile.toStdString() << " (profile hash "
        << attempt->profileHash.left(12).toStdString() << "...) since "
        << records::timeText(attempt->time).toStdString() << ", station "
        << attempt->station.toStdString() << ", " << attempt->port.toStdString() << '\n';
    // The settings after the write are printed as compact JSON only when the attempt recorded
    // them.
    if (attempt->after) {
        out << "  settings: "
            << QJsonDocument(*attempt->after).toJson(QJsonDocument::Compact).toStdString() << '\n';
    }
    return std::nullopt;
}

}  // namespace

const CommandRow& historyCommandRow() {
    static const CommandRow row{
        "history",
        "",
        0,
        0,
        {&kRandomId.row(), &kStationNameOption.row(), &kSince.row(), &kFailed.row(), &kCsv.row(),
         &kDatabaseOption.row()},
        {&kStationNameOption.row(), &kDatabaseOption.row()},
        PortUse::None,
        "the recorded attempts, newest first: time, station, port, adapter,\n"
        "random ID, profile, result and reason (--json: one object per attempt\n"
        "and line; --csv: the same columns under a header row)",
        nullptr,
        takeHistory};
    return row;
}

int HistoryCommand::run(CommandContext& context) {
    // A database that cannot be reached is reported through context.fail before anything is
    // printed.
    auto opened = context.reachRecords(options.database);
    if (const Failure* f = failureIn(opened)) return context.fail(*f);
    const auto& db = std::get<std::unique_ptr<records::RecordsDatabase>>(opened);
    if (auto f = printHistory(options, *db, context.out())) return context.fail(*f);
    return exitCode(ExitStatus::Ok);
}

MaybeFailure printHistory(const HistoryOptions& o, records::RecordsDatabase& db,
                          std::ostream& out) {
    records::HistoryFilter filter;
    filter.randomId = o.randomId;
    // An empty name leaves filter.station unset, so attempts from every station match.
    if (!o.stationName.isEmpty()) filter.station = o.stationName;
    filter.since = o.since;
    filter.failedOnly = o.failedOnly;

    const bool text = !o.json && !o.csv;
    // The holding summary is given only in text, so JSON and CSV output consist of attempt rows
    // alone.
    if (text && o.randomId) {
        // A failure reading the latest passing attempt returns before any attempt row is printed.
        if (auto failure = printHolding(db, *o.randomId, out)) return failure;
    }
    // The header is printed even when no attempt matches, so the CSV output always has one.
    if (o.csv) out << records::historyCsvHeader().toStdString() << '\n';
    int count = 0;
    // count is increased once for each attempt the callback prints.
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
    // Flushed before a failure is returned, so the rows printed before it reach the stream.
    out << std::flush;
    // A failure midway leaves the rows already printed in place and returns the database's
    // failure.
    if (why) return recordsFailure(*why);
    // Only the text form says nothing matched; JSON prints nothing, and CSV prints only its
    // header.
    if (text && count == 0) out << "no attempts on record match\n";
    return std::nullopt;
}

}  // namespace zarvel::cli
