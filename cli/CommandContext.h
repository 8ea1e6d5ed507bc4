#pragma once

#include <QString>
#include <memory>
#include <ostream>
#include <string>

#include "cli/CliProgram.h"
#include "cli/ExitStatus.h"
#include "cli/GlobalOptions.h"
#include "records/DatabaseLocation.h"
#include "records/RecordsDatabase.h"

// What a command runs with: the global options, the program's environment (serial libraries,
// clock, output streams, Ctrl+C) and the --log traffic log.
namespace zarvel::cli {

class TrafficLog;

class CommandContext {
public:
    CommandContext(const GlobalOptions& global, const CliEnvironment& env, TrafficLog& log)
        : global(global), env(env), log(log) {}

    const GlobalOptions& global;
    const CliEnvironment& env;
    TrafficLog& log;

    std::ostream& out() const { return *env.out; }
    std::ostream& err() const { return *env.err; }
    bool interrupted() const { return env.interrupted && env.interrupted->load(); }

    // Writes "zarvel-cli: MESSAGE" to standard error.
    void say(const std::string& message) const;
    // Says the message and gives the status's exit code.
    int fail(ExitStatus status, const std::string& message) const;
    int fail(const Failure& failure) const { return fail(failure.status, failure.message); }

    // The records opened and checked. A failure met after Ctrl+C (often the end of a wait on a
    // locked database, which the interrupt cannot cut short) ends the run as interrupted.
    OrFailure<std::unique_ptr<records::RecordsDatabase>> reachRecords(
        const records::DatabaseLocation& location) const;
    // The same for --db as given (empty: the default SQLite file).
    OrFailure<std::unique_ptr<records::RecordsDatabase>> reachRecords(
        const QString& database) const;
};

}  // namespace zarvel::cli
