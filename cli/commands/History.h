#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <ostream>

#include "cli/CliCommand.h"
#include "cli/ExitStatus.h"
#include "records/RecordsDatabase.h"

// history: the recorded attempts, newest first, as text, JSON Lines or CSV.
namespace zarvel::cli {

const CommandRow& historyCommandRow();

// Which attempts history prints, and how.
struct HistoryOptions {
    QString database;                       // --db as given; empty: the default file
    std::optional<std::uint16_t> randomId;  // --random-id
    QString stationName;                    // --station-name; empty: every station
    std::optional<QDateTime> since;         // --since
    bool failedOnly = false;                // --failed
    bool json = false;
    bool csv = false;
};

class HistoryCommand : public CliCommand {
public:
    HistoryOptions options;

    int run(CommandContext& context) override;
};

// Prints the attempts the options select; with --random-id the text form first says what that
// module holds and since when. A failure of the database is status 7.
MaybeFailure printHistory(const HistoryOptions& options, records::RecordsDatabase& db,
                          std::ostream& out);

}  // namespace zarvel::cli
