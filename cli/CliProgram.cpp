#include "cli/CliProgram.h"

#include <variant>

#include "cli/CommandContext.h"
#include "cli/CommandLine.h"
#include "cli/ProgramName.h"
#include "cli/TrafficLog.h"

#ifndef ZARVEL_VERSION
#define ZARVEL_VERSION "unknown"
#endif

namespace zarvel::cli {

int runCli(const QStringList& arguments, const CliEnvironment& env) {
    auto parsed = parseCommandLine(arguments);
    if (const Failure* f = failureIn(parsed)) {
        *env.err << kMessagePrefix << f->message << "\nTry 'zarvel-cli --help'.\n";
        return exitCode(f->status);
    }
    const ParsedCommandLine line = std::get<ParsedCommandLine>(std::move(parsed));
    if (line.help) {
        *env.out << helpText().toStdString();
        return 0;
    }
    if (line.version) {
        *env.out << "zarvel-cli " << ZARVEL_VERSION << '\n';
        return 0;
    }
    TrafficLog log;
    CommandContext context(line.global, env, log);
    if (!line.global.logFile.isEmpty() && !log.open(line.global.logFile.toStdString())) {
        return context.fail(ExitStatus::BadInput,
                            "cannot write the log file " + line.global.logFile.toStdString());
    }
    return line.command->run(context);
}

}  // namespace zarvel::cli
