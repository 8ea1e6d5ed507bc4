#pragma once

#include <QString>

#include "cli/CliProgram.h"
#include "cli/CommandLine.h"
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

// A profile that holds a serial-side setting, given through a raw TCP server: that server's line
// is fixed on the server, so the module could not be reached at its new serial settings. Bad
// input naming the first such port, the settings and the way round it (the server's RFC 2217
// port); nothing when every port can take the profile.
std::optional<Failure> refusedOnRawPorts(const std::vector<PortTarget>& ports,
                                         const Profile& profile);

// Runs the station until every port has ended (--once, --wait) or Ctrl+C, or the records cannot
// be written; prints the shift's counts and returns the exit status.
int runStation(const CliOptions& options, const CliEnvironment& env, const StationPlan& plan,
               TrafficLog* log);

}  // namespace zarvel::cli
