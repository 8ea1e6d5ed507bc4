#pragma once

#include <QString>

#include "cli/CliOptions.h"
#include "cli/CliProgram.h"
#include "cli/Profile.h"
#include "records/DatabaseLocation.h"

// provision: a production station. Every -p port, on a thread of its own, waits for a module,
// gives it the profile, records the attempt, and waits until the module is disconnected before
// the next.
namespace zarvel::cli {

class TrafficLog;

struct StationPlan {
    Profile profile;
    QString profileName;  // the file's name, as the records keep it
    QString profileHash;  // records::profileHash of the file's bytes
    records::DatabaseLocation location;
    QString stationName;
};

// Runs the station until every port has ended (--once, --wait) or Ctrl+C, or the records cannot
// be written; prints the shift's counts and returns the exit status.
int runStation(const CliOptions& options, const CliEnvironment& env, const StationPlan& plan,
               TrafficLog* log);

}  // namespace zarvel::cli
