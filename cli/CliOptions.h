#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "cli/Framing.h"
#include "cli/PortTarget.h"
#include "module/Settings.h"

// The command line of zarvel-cli: global options, one command and its arguments, all checked
// before anything is opened or sent.
namespace zarvel::cli {

enum class Command { Ports, Find, Get, Set, Dump, Apply, ResetComm, Restart };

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
    int baud = 9600;
    Framing framing;
    int station = 0;
    std::optional<int> timeoutMs;  // empty: the default for the rate
    int retries = 1;
    bool json = false;
    QString logFile;

    Command command = Command::Get;
    std::vector<const module::Setting*> getSettings;  // get: empty means all
    std::vector<Assignment> assignments;               // set
    QString file;                                      // dump (may be empty), apply
    QString recordFile;                                // set, apply, reset-comm
    bool noVerify = false;                             // set, apply
    std::vector<int> findRates;                        // find, in the order tried
    std::vector<Framing> findFramings;                 // find, in the order tried
    bool save = false;                                 // find
};

// A command line that cannot be used; the message says why. Exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments after the program name. Throws UsageError.
CliOptions parseCommandLine(const QStringList& arguments);

// The whole text of --help.
QString helpText();

// The rates a PC serial port and the module share: the search list, in its order.
const std::vector<int>& lineRates();

}  // namespace zarvel::cli
