#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/ExitStatus.h"
#include "cli/Framing.h"
#include "cli/PortTarget.h"
#include "module/Rates.h"
#include "module/Settings.h"

// The command line of zarvel-cli: global options, one command and its arguments, all checked
// before anything is opened or sent.
namespace zarvel::cli {

enum class Command {
    Ports,
    Find,
    Get,
    Set,
    Dump,
    Apply,
    ResetComm,
    Restart,
    Assign,
    Unassign,
    Provision,
    History,
};

// One NAME=VALUE of `set`, already turned into the register value.
struct Assignment {
    const module::Setting* setting = nullptr;
    std::uint16_t raw = 0;

    bool operator==(const Assignment&) const = default;
};

struct CliOptions {
    bool help = false;
    bool version = false;

    std::vector<PortTarget> ports;  // in the order given
    int baud = module::kFactoryRate;
    Framing framing;
    int station = 0;
    std::optional<int> timeoutMs;  // empty: the default for the rate
    int retries = 1;
    bool json = false;
    QString logFile;
    bool localEcho = false;  // the line sends back every byte sent

    Command command = Command::Get;
    std::vector<const module::Setting*> getSettings;  // get: empty means all
    std::vector<Assignment> assignments;              // set
    QString file;                                     // dump (may be empty), apply
    QString recordFile;                               // set, apply, reset-comm
    bool noVerify = false;                            // set, apply
    std::vector<int> findRates;                       // find, in the order tried
    std::vector<Framing> findFramings;                // find, in the order tried
    bool save = false;                                // find
    int folderPort = 0;                               // assign, unassign: the COM number
    std::string assignedDevice;                       // assign: a device path or serial number
    bool force = false;                               // assign
    std::optional<NetworkAddress> assignedAddress;    // assign: a serial device server's port
    bool probe = false;                               // ports: connect to network entries

    // The production line: provision and history, and the records of set, apply and reset-comm.
    QString database;                       // --db as given; empty: not given
    QString stationName;                    // provision, history (a filter there); empty: none
    bool once = false;                      // provision
    std::optional<int> waitSeconds;         // provision: empty means no bound
    bool again = false;                     // provision
    bool noRestart = false;                 // provision
    bool quiet = false;                     // provision
    std::optional<std::uint16_t> randomId;  // history
    std::optional<QDateTime> since;         // history
    bool failedOnly = false;                // history
    bool csv = false;                       // history
};

// The arguments after the program name, or bad input (exit status 2) saying why they cannot be
// used.
OrFailure<CliOptions> parseCommandLine(const QStringList& arguments);

// The whole text of --help.
QString helpText();

}  // namespace zarvel::cli
