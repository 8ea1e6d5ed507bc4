#pragma once

#include "cli/CliCommand.h"
#include "cli/FindSweep.h"

// find: looks for modules on every openable port (or the -p ports), every rate and framing once.
namespace zarvel::cli {

const CommandRow& findCommandRow();

class FindCommand : public CliCommand {
public:
    SearchLines search;
    bool save = false;  // store the one module found for the window

    int run(CommandContext& context) override;
};

}  // namespace zarvel::cli
