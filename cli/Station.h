#pragma once

#include <QString>

#include "cli/CliProgram.h"
#include "cli/FindSweep.h"
#include "cli/GlobalOptions.h"
#include "cli/Profile.h"
#include "records/DatabaseLocation.h"

// provision: a production station. Every -p port, on a thread of its own, waits for a module,
// gives it the profile, records the attempt, and waits until the module is disconnected before
// the next.
namespace zarvel::cli {

class TrafficLog;

// How the station runs: the global options (its ports, --station, -t, --json, ...) and
// provision's own.
struct StationOptions : GlobalOptions {
    SearchLines search;              // --rates, --framings
    bool once = false;               // one module on each port, then end
    std::optional<int> waitSeconds;  // how long a port waits for a module; empty: no bound
    bool again = false;              // provision a module already done
    bool noRestart = false;          // leave a changed serial side until the next restart
    bool quiet = false;              // no terminal bell on a failure
};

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
MaybeFailure refusedOnRawPorts(const std::vector<PortTarget>& ports, const Profile& profile);

// Runs the station until every port has ended (--once, --wait) or Ctrl+C, or the records cannot
// be written; prints the shift's counts and returns the exit status.
int runStation(const StationOptions& options, const CliEnvironment& env, const StationPlan& plan,
               TrafficLog* log);

}  // namespace zarvel::cli
