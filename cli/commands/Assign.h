#pragma once

#include <optional>
#include <string>

#include "cli/CliCommand.h"
#include "platform/NetworkAddress.h"

// assign and unassign: a ports-folder entry COM<n> made to point at a device, or removed.
namespace zarvel::cli {

const CommandRow& assignCommandRow();
const CommandRow& unassignCommandRow();

class AssignCommand : public CliCommand {
public:
    int folderPort = 0;                     // the COM number
    std::string device;                     // a device path or serial number
    std::optional<NetworkAddress> address;  // a serial device server's port
    bool force = false;

    int run(CommandContext& context) override;
};

class UnassignCommand : public CliCommand {
public:
    int folderPort = 0;

    int run(CommandContext& context) override;
};

}  // namespace zarvel::cli
