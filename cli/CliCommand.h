#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "cli/CommandOption.h"
#include "cli/GlobalOptions.h"

// A command of zarvel-cli as one row (its name, usage, argument counts and its own options) and
// the command it makes of its arguments. The command line and the help read the rows alone; each
// command's file holds its row and what takes its arguments and runs it.
namespace zarvel::cli {

class CommandContext;

// A command ready to run: its arguments and options taken and checked.
class CliCommand {
public:
    virtual ~CliCommand() = default;
    // Runs it and gives the exit status.
    virtual int run(CommandContext& context) = 0;
};

// What a command is made of: the global options, its own options and its arguments (the command
// line has checked their number, and that no other command's option was given).
struct CommandInput {
    const GlobalOptions& global;
    const OptionValues& options;
    const QStringList& arguments;
};

// Whether a command works on the modules of -p.
enum class PortUse {
    None,      // takes no -p
    Optional,  // the -p ports, or every port that opens
    Required,
};

struct CommandRow {
    const char* name;
    const char* arguments;  // as the help and the usage line write them; "" for none
    qsizetype fewestArguments;
    qsizetype mostArguments;
    std::vector<const OptionRow*> options;  // its own options, in the order the help lists them
    // Options several commands take that the help lists once, after this command's lines, rather
    // than under each of them.
    std::vector<const OptionRow*> listedAfter;
    PortUse ports;
    const char* help;  // lines separated by '\n'
    // When set, writes the help instead, from the module's and the line's own tables.
    QString (*writtenHelp)();
    // Takes the arguments and options, refusing bad input (refuse), and gives the command.
    std::unique_ptr<CliCommand> (*take)(const CommandInput& input);
};

// More arguments than any command line holds: a command's mostArguments when it has no bound.
inline constexpr qsizetype kUnboundedArguments = 1000;

}  // namespace zarvel::cli
