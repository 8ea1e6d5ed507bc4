/*
 * Lists every command row, and only commands listed here exist for the parser and the help.
 */
#include "cli/CommandTable.h"

#include "cli/commands/Assign.h"
#include "cli/commands/Find.h"
#include "cli/commands/History.h"
#include "cli/commands/ModuleCommands.h"
#include "cli/commands/Ports.h"
#include "cli/commands/Provision.h"

namespace zarvel::cli {

std::span<const CommandRow* const> commandTable() {
    // Built on the first call; the returned span points into this static array, so it stays valid
    // for the rest of the run.
    static const CommandRow* const rows[] = {
        &portsCommandRow(),  &findCommandRow(),     &getCommandRow(),       &setCommandRow(),
        &dumpCommandRow(),   &applyCommandRow(),    &resetCommCommandRow(), &restartCommandRow(),
        &assignCommandRow(), &unassignCommandRow(), &provisionCommandRow(), &historyCommandRow(),
    };
    return rows;
}

}  // namespace zarvel::cli
