#pragma once

#include <QString>

#include "cli/CliCommand.h"
#include "cli/Station.h"

// provision: a production station on every -p port (cli/Station.h), once its profile is checked
// whole and its records reached.
namespace zarvel::cli {

const CommandRow& provisionCommandRow();

class ProvisionCommand : public CliCommand {
public:
    QString profileFile;
    QString database;     // --db as given; empty: the default file
    QString stationName;  // --station-name; empty: the host name
    StationOptions station;

    int run(CommandContext& context) override;
};

}  // namespace zarvel::cli
