#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "cli/CliCommand.h"
#include "cli/ExitStatus.h"
#include "cli/GlobalOptions.h"

// The command line of zarvel-cli: global options, one command and its arguments, all checked
// before anything is opened or sent. The parser and the help know the commands only through the
// command table (cli/CommandTable.h).
namespace zarvel::cli {

struct ParsedCommandLine {
    bool help = false;
    bool version = false;
    GlobalOptions global;
    const CommandRow* row = nullptr;      // the command named
    std::unique_ptr<CliCommand> command;  // it, ready to run
};

// The arguments after the program name, or bad input (exit status 2) saying why they cannot be
// used.
OrFailure<ParsedCommandLine> parseCommandLine(const QStringList& arguments);

// The whole text of --help.
QString helpText();

}  // namespace zarvel::cli
