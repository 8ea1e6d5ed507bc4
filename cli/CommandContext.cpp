/*
 * Puts the message prefix on standard-error messages, turns a failure into its exit code, and
 * opens the records database, reporting a failure met after Ctrl+C as an interrupt.
 */
#include "cli/CommandContext.h"

#include "cli/DatabaseAccess.h"
#include "cli/ProgramName.h"

namespace zarvel::cli {

void CommandContext::say(const std::string& message) const {
    err() << kMessagePrefix << message << '\n';
}

int CommandContext::fail(ExitStatus status, const std::string& message) const {
    say(message);
    return exitCode(status);
}

OrFailure<std::unique_ptr<records::RecordsDatabase>> CommandContext::reachRecords(
    const records::DatabaseLocation& location) const {
    auto opened = openRecords(location);
    if (const Failure* f = failureIn(opened); f && interrupted()) {
        return Failure{ExitStatus::Interrupted, f->message};
    }
    return opened;
}

// A bad --db location is returned as it is, before anything is opened; only a failure while
// opening can become Interrupted.
OrFailure<std::unique_ptr<records::RecordsDatabase>> CommandContext::reachRecords(
    const QString& database) const {
    auto where = databaseLocation(database);
    if (const Failure* f = failureIn(where)) return *f;
    return reachRecords(std::get<records::DatabaseLocation>(where));
}

}  // namespace zarvel::cli
