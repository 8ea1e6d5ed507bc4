#pragma once

#include "cli/CliCommand.h"

// ports: the COM numbers that can be opened now, and those that cannot and why.
namespace zarvel::cli {

const CommandRow& portsCommandRow();

class PortsCommand : public CliCommand {
public:
    bool probe = false;  // connect to each serial device server's port

    int run(CommandContext& context) override;
};

}  // namespace zarvel::cli
