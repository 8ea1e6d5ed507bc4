#pragma once

#include <ostream>

#include "cli/CommandLine.h"
#include "records/RecordsDatabase.h"

// history: the recorded attempts, newest first, as text, JSON Lines or CSV.
namespace zarvel::cli {

// Prints the attempts the options select; with --random-id the text form first says what that
// module holds and since when. A failure of the database is status 7.
std::optional<Failure> printHistory(const CliOptions& options, records::RecordsDatabase& db,
                                    std::ostream& out);

}  // namespace zarvel::cli
