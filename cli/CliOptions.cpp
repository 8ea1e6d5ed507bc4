/*
 * Turns zarvel-cli's arguments into CliOptions and writes its help, both from the tables kOptions
 * and kCommands. parseOrRefuse registers every option with QCommandLineParser and reads the global
 * options, then the production-line options, then the command's arguments. Last it checks which
 * options and ports the command allows, since those checks need the fields filled before. Every
 * helper refuses bad input by throwing BadInput, which parseCommandLine alone catches and turns
 * into a Failure with ExitStatus::BadInput. helpText assembles its commands, options and settings
 * sections from the same tables.
 */
#include "cli/CliOptions.h"

#include <QCommandLineParser>
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "codec/FrameCodec.h"
#include "module/Rates.h"
#include "module/Replies.h"
#include "platform/SerialLibrary.h"
#include "records/DatabaseLocation.h"
#include "records/HistoryFormat.h"
#include "serial/LineTables.h"
#include "serial/LineTime.h"

namespace zarvel::cli {

namespace {

// Upper bound of --timeout: 600000 ms is ten minutes; the lower bound is 1 ms.
constexpr int kLongestTimeoutMs = 600000;
constexpr int kMostRetries = 100;
// Highest --station address, matching the 0-255 that the option's help states.
constexpr int kHighestStation = 255;
// Upper bound of --wait: 7 × 24 × 3600 = 604800 seconds, one week.
constexpr int kLongestWaitSeconds = 7 * 24 * 3600;

// The help's layout: descriptions start at this column and wrap before kHelpWidth.
constexpr qsizetype kHelpColumn = 28;
// Only the --rates help is wrapped by code, to 96 − 28 = 68 characters; every other help text is
// broken into lines by hand in its table.
constexpr qsizetype kHelpWidth = 96;

// Every option of the command line. The global ones come first, in the order the help lists them.
enum class Opt {
    // The order is a rule: isGlobal treats every value before Rates as global. A new global option
    // belongs above Rates and a command's option below it; otherwise checkCommandOptions skips or
    // refuses it against the command table.
    Port,
    Baud,
    Parity,
    StopBits,
    Station,
    Timeout,
    Retries,
    LocalEcho,
    Json,
    Log,
    Help,
    Version,
    // Options that belong to some commands only: the command table says which.
    Rates,
    Framings,
    Save,
    NoVerify,
    Record,
    Force,
    Probe,
    Once,
    Wait,
    Again,
    NoRestart,
    Quiet,
    RandomId,
    Since,
    Failed,
    Csv,
    StationName,
    Db,
};

// One option as both the parser and the help see it; each Opt needs a row in kOptions, or
// optionRow throws.
struct OptionRow {
    Opt opt;
    const char* shortName;  // "" for none
    const char* longName;
    // An empty valueName makes QCommandLineOption a switch that takes no value; a non-empty one
    // also names the value in the synopsis, as in "--rates LIST".
    const char* valueName;  // "" for a switch
    // What the help says, lines separated by '\n'; empty: written by helpText (the timeout's
    // default, the search's rate list).
    const char* help;
    // An option several commands take that the help lists once, after this command's lines,
    // rather than under each of them.
    const char* listedAfter = nullptr;
};

// Global options come first, in the order optionsHelp prints them. commandsHelp prints listedAfter
// options in this table's order, so --station-name comes before --db after history.
const OptionRow kOptions[] = {
    {Opt::Port, "p", "port", "PORT",
     "3, COM3, or the absolute path of a terminal device\n"
     "(/dev/serial/by-id/...). COM numbers reach the device of the entry\n"
     "COM<n> in ~/.config/zarvel-console/ports when there is one, otherwise\n"
     "COM1-32 /dev/ttyS0-31, COM33-64 /dev/ttyUSB0-31, COM65-96\n"
     "/dev/ttyACM0-31. Repeat for several modules.\n"
     "A port on a serial device server: tcp://HOST:PORT (raw: the server's\n"
     "line is fixed; -b, --parity and --stop-bits only say what it is) or\n"
     "rfc2217://HOST:PORT (the line is set through the server), HOST a\n"
     "name, an IPv4 address or [IPv6]; so can an entry COM<n> (assign)."},
    {Opt::Baud, "b", "baud", "RATE",
     "the rate to talk at (default 9600, the module's factory rate)"},
    {Opt::Parity, "", "parity", "PARITY", "none, odd or even (default none)"},
    {Opt::StopBits, "", "stop-bits", "N", "1 or 2 (default 1); always 8 data bits"},
    {Opt::Station, "", "station", "N",
     "the station address, 0-255 (default 0: the module answers on 0)"},
    {Opt::Timeout, "t", "timeout", "MS", ""},
    {Opt::Retries, "", "retries", "N",
     "further tries after a request that got no valid reply (default 1)"},
    {Opt::LocalEcho, "", "local-echo", "",
     "the line sends back every byte sent (a half-duplex RS-485 adapter or\n"
     "a server that hears its own transmission): take each request's own\n"
     "bytes off the start of what comes back before looking for the reply.\n"
     "Without it a write's echo passes for the module's confirmation; the\n"
     "read-back still fails when no module answers, but --no-verify on an\n"
     "echoing line proves nothing"},
    {Opt::Json, "", "json", "",
     "one JSON object per module (find: per module found; ports: per\n"
     "port) and line, in the order the ports were given"},
    {Opt::Log, "", "log", "FILE",
     "append every frame sent and received to FILE, as hexadecimal text\n"
     "with a UTC time stamp and the port"},
    {Opt::Help, "h", "help", "", "show this help"},
    {Opt::Version, "", "version", "", "show the version"},
    {Opt::Rates, "", "rates", "LIST", ""},
    {Opt::Framings, "", "framings", "LIST", "8N1, 8E1, 8O1, 8N2 or all (default 8N1)"},
    {Opt::Save, "", "save", "",
     "when exactly one module answered, store its port and rate in the\n"
     "window's settings, so that the next \"打开\" in the window talks to\n"
     "it. The window speaks 8N1 only: a module found with another framing\n"
     "is not stored; set it to 8N1 first (reset-comm returns it to 9600 8N1)"},
    {Opt::NoVerify, "", "no-verify", "", "do not read back"},
    {Opt::Record, "", "record", "FILE.csv",
     "with set, apply and reset-comm: append one row per module (UTC\n"
     "time, port, random ID, every setting after the write, result)",
     "restart"},
    {Opt::Force, "", "force", "", "replace an existing entry (refused without)"},
    {Opt::Probe, "", "probe", "",
     "connect to each serial device server's port (within 1 s) and say\n"
     "whether it is reachable, and why not"},
    {Opt::Once, "", "once", "",
     "provision one module on each port, then end (without it the\n"
     "station runs until Ctrl+C)"},
    {Opt::Wait, "", "wait", "SECONDS",
     "how long a port waits for a module before it ends as \"no module\"\n"
     "(status 4); default: no bound"},
    {Opt::Again, "", "again", "",
     "provision a module even when it is already done (a passing record\n"
     "for the same profile and its settings still match)"},
    {Opt::NoRestart, "", "no-restart", "",
     "do not restart a module whose serial side the profile changes (the\n"
     "result stays ok; the record's reason says the restart was skipped)"},
    {Opt::Quiet, "", "quiet", "", "no terminal bell on a failure"},
    {Opt::RandomId, "", "random-id", "ID",
     "only the module with this random ID (as get prints it, or 0x...\n"
     "hexadecimal); the text form also says what it holds and since when"},
    {Opt::Since, "", "since", "TIME",
     "only attempts at TIME or later: an ISO 8601 date or date-time, UTC\n"
     "unless it carries an offset"},
    {Opt::Failed, "", "failed", "", "only failed and interrupted attempts"},
    {Opt::Csv, "", "csv", "", "CSV with a header row instead of text (--json: JSON Lines)"},
    {Opt::StationName, "", "station-name", "NAME",
     "with provision: the station's name in the records (default the host\n"
     "name); with history: only that station's attempts",
     "history"},
    {Opt::Db, "", "db", "DATABASE",
     "where the attempts are recorded: sqlite:PATH, or\n"
     "postgresql://USER@HOST[:PORT]/DBNAME shared by the stations of a\n"
     "line (the password from PGPASSWORD or ~/.pgpass, never here).\n"
     "Default for provision and history: the SQLite file\n"
     "$XDG_DATA_HOME/zarvel-console/records.sqlite; set, apply and\n"
     "reset-comm record there only with --db",
     "history"},
};

// A linear search. An Opt with no row throws logic_error, not BadInput, so it passes through
// parseCommandLine instead of reading as bad usage.
const OptionRow& optionRow(Opt opt) {
    for (const OptionRow& row : kOptions) {
        if (row.opt == opt) return row;
    }
    throw std::logic_error("an option without a row");
}

// Relies on the enum's order: Port through Version are global.
bool isGlobal(Opt opt) { return opt < Opt::Rates; }

// Whether a command works on the modules of -p.
enum class Ports {
    None,      // takes no -p
    Optional,  // the -p ports, or every port that opens
    Required,
};

// The command table: the parser, the checks and the help all read it.
struct CommandRow {
    // Matched by commandRow; parseOrRefuse matches name against the first positional argument
    // instead.
    Command command;
    const char* name;
    const char* arguments;  // as the help and the usage line write them; "" for none
    qsizetype fewestArguments;
    qsizetype mostArguments;
    // Only non-global options are listed here; global ones are accepted with every command.
    std::vector<Opt> options;  // its own options, in the order the help lists them
    Ports ports;
    const char* help;  // lines separated by '\n'
};

// mostArguments for get and set, which take any number of names or assignments.
constexpr qsizetype kUnbounded = 1000;

// Commands in the order the help lists them; parseOrRefuse takes the first row whose name equals
// the command word.
const CommandRow kCommands[] = {
    {Command::Ports,
     "ports",
     "",
     0,
     0,
     {Opt::Probe},
     Ports::None,
     "list the COM numbers that can be opened now and the device each\n"
     "reaches (a USB adapter with its IDs, product and serial number), and\n"
     "those that exist but cannot be opened (busy, no permission).\n"
     "An entry holding a serial device server's address is listed as\n"
     "network with its address, without connecting unless --probe is given"},
    {Command::Find,
     "find",
     "",
     0,
     0,
     {Opt::Rates, Opt::Framings, Opt::Save},
     Ports::Optional,
     "look for modules on every openable port (or the -p ports), trying\n"
     "each rate and framing once; ports are swept at the same time and\n"
     "each stops at its first answer. Prints port, rate, framing and the\n"
     "module's random ID. Exit status 0 when a module answered, 4 if none.\n"
     "Through an rfc2217:// server rates and framings are swept as on a\n"
     "local port; a tcp:// server's line cannot be changed, so it is\n"
     "probed once, at -b, --parity and --stop-bits (default 9600 8N1)."},
    {Command::Get,
     "get",
     "[SETTING]...",
     0,
     kUnbounded,
     {},
     Ports::Required,
     "read the named settings (all when none is named) and print them"},
    {Command::Set,
     "set",
     "SETTING=VALUE...",
     1,
     kUnbounded,
     {Opt::NoVerify, Opt::Record, Opt::Db},
     Ports::Required,
     "check every value, write them in the order given, then read each\n"
     "back and compare (exit status 6 on a difference)"},
    {Command::Dump,
     "dump",
     "[FILE]",
     0,
     1,
     {},
     Ports::Required,
     "write all settings as a profile (the JSON of get --json) to FILE,\n"
     "or to standard output"},
    {Command::Apply,
     "apply",
     "FILE",
     1,
     1,
     {Opt::NoVerify, Opt::Record, Opt::Db},
     Ports::Required,
     "read a profile (what dump writes, or a plain JSON object of\n"
     "settings; random-id is ignored), check all of it, write only the\n"
     "settings that differ from the module's, verify them and report what\n"
     "changed. Nothing is sent when the profile has a fault."},
    {Command::ResetComm,
     "reset-comm",
     "",
     0,
     0,
     {Opt::Record, Opt::Db},
     Ports::Required,
     "return the module's serial side to 9600 baud 8N1 (confirmed by the\n"
     "module's echo); talk to it at 9600 8N1 afterwards"},
    {Command::Restart,
     "restart",
     "",
     0,
     0,
     {},
     Ports::Required,
     "restart the module; serial settings written earlier take effect"},
    {Command::Assign,
     "assign",
     "COM<n> DEVICE",
     2,
     2,
     {Opt::Force},
     Ports::None,
     "make the ports-folder entry COM<n> point at DEVICE, a terminal\n"
     "device's path or a USB adapter's serial number; a USB adapter is\n"
     "linked by its /dev/serial/by-id/ name, so the number follows it\n"
     "whatever order adapters were plugged in. DEVICE may also be the\n"
     "address of a port on a serial device server (tcp://HOST:PORT or\n"
     "rfc2217://HOST:PORT): the entry is then a small text file holding it"},
    {Command::Unassign,
     "unassign",
     "COM<n>",
     1,
     1,
     {},
     Ports::None,
     "remove the ports-folder entry COM<n>; nothing else is touched"},
    {Command::Provision,
     "provision",
     "PROFILE",
     1,
     1,
     {Opt::Once, Opt::Wait, Opt::Again, Opt::NoRestart, Opt::Quiet, Opt::Rates, Opt::Framings,
      Opt::StationName, Opt::Db},
     Ports::Required,
     "a production station: on every -p port at once, wait for a module\n"
     "(reading the random ID at --rates and --framings, 9600 8N1 and the\n"
     "last module's line far more often than the rest), give it the profile\n"
     "(write what differs, read back, restart it when the serial side\n"
     "changed and find it again), record the attempt in the database, watch\n"
     "it until it is disconnected or another module (another random ID)\n"
     "answers in its place, and go on with the next. A module already done\n"
     "with this profile is left untouched. A tcp:// port is probed at -b,\n"
     "--parity and --stop-bits only, and a profile that sets its serial\n"
     "side is refused there (status 2; use rfc2217://). Exit status 7 when\n"
     "the records cannot be written (nothing more is written to any\n"
     "module), 130 on Ctrl+C (an attempt under way is recorded as\n"
     "interrupted); with --once, the first failing port's status."},
    {Command::History,
     "history",
     "",
     0,
     0,
     {Opt::RandomId, Opt::StationName, Opt::Since, Opt::Failed, Opt::Csv, Opt::Db},
     Ports::None,
     "the recorded attempts, newest first: time, station, port, adapter,\n"
     "random ID, profile, result and reason (--json: one object per attempt\n"
     "and line; --csv: the same columns under a header row)"},
};

// As with optionRow: a Command without a row throws logic_error, outside parseCommandLine's catch.
const CommandRow& commandRow(Command command) {
    for (const CommandRow& row : kCommands) {
        if (row.command == command) return row;
    }
    throw std::logic_error("a command without a row");
}

// Global options never appear in row.options, which is why checkCommandOptions tests isGlobal
// before this.
bool takes(const CommandRow& row, Opt opt) {
    return std::find(row.options.begin(), row.options.end(), opt) != row.options.end();
}

// Throwing lets a deep helper hand back a checked value on success and end the whole parse at the
// first bad input, without each caller testing a result.
[[noreturn]] void refuse(const QString& message) { throw BadInput(message.toStdString()); }

// "set, apply and reset-comm": the commands that take an option.
QString commandsTaking(Opt opt) {
    // Names of the commands whose rows take opt, in table order, joined by commas and a final
    // "and": Record gives "set, apply and reset-comm", Probe gives "ports". Every non-global Opt
    // is taken by at least one row, so names holds a name when takeLast runs.
    QStringList names;
    for (const CommandRow& row : kCommands) {
        if (takes(row, opt)) names << QLatin1String(row.name);
    }
    const QString last = names.takeLast();
    return names.isEmpty() ? last
                           : names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// "--rates LIST": an option as the help and the usage line write it.
QString optionSynopsis(const OptionRow& row) {
    // Always the long name, even when a short one exists: Opt::Port gives "--port PORT", a switch
    // such as Save just "--save".
    QString text = QStringLiteral("--") + QLatin1String(row.longName);
    if (*row.valueName) text += QLatin1Char(' ') + QString::fromUtf8(row.valueName);
    return text;
}

// "find [--rates LIST] [--framings LIST] [--save]": the command, its arguments and its options.
QString usageOf(const CommandRow& row) {
    // Used in the usage refusal when a command gets too few or too many arguments; its options
    // follow in the row's order.
    QString usage = QLatin1String(row.name);
    if (*row.arguments) usage += QLatin1Char(' ') + QLatin1String(row.arguments);
    for (const Opt opt : row.options) {
        usage += QStringLiteral(" [") + optionSynopsis(optionRow(opt)) + QLatin1Char(']');
    }
    return usage;
}

// The range is checked on a 64-bit copy before the cast to int, so the int returned lies within
// lowest..highest. For example, --station 300 is refused with "'300' is not a whole number from 0
// to 255".
int wholeNumber(const QString& text, int lowest, int highest, const QString& what) {
    const auto number = module::wholeNumber(text.toStdString());
    const auto value = static_cast<std::int64_t>(number.value_or(0));
    if (!number || value < lowest || value > highest) {
        refuse(QStringLiteral("%1: '%2' is not a whole number from %3 to %4")
                   .arg(what, text)
                   .arg(lowest)
                   .arg(highest));
    }
    return static_cast<int>(value);
}

QString rateListText(const std::vector<int>& rates, const QString& separator) {
    QStringList texts;
    for (int r : rates) texts << QString::number(r);
    return texts.join(separator);
}

// A rate passes only if lineRates() lists it, not merely if it lies in some range: --baud 9601 is
// refused with the whole list of accepted rates.
int lineRate(const QString& text, const QString& what) {
    const auto number = module::wholeNumber(text.toStdString());
    const int rate = static_cast<int>(number.value_or(0));
    if (!number || std::find(lineRates().begin(), lineRates().end(), rate) == lineRates().end()) {
        refuse(
            QStringLiteral("%1: '%2' is not a rate of the module a PC port can use; use one of %3")
                .arg(what, text, rateListText(lineRates(), QStringLiteral(", "))));
    }
    return rate;
}

// Each comma-separated piece is trimmed and checked as a rate. A repeat is dropped and the first
// order kept: "19200, 9600,19200" gives 19200, 9600.
std::vector<int> findRates(const QString& list) {
    std::vector<int> rates;
    for (const QString& piece : list.split(',')) {
        const int rate = lineRate(piece.trimmed(), QStringLiteral("--rates"));
        if (std::find(rates.begin(), rates.end(), rate) == rates.end()) rates.push_back(rate);
    }
    return rates;
}

// 9600 first, the module's factory rate, then the other rates of the search list in order.
std::vector<int> defaultFindRates() {
    // The factory rate first, then lineRates() in its own order without it; helpOf removes the
    // first element again to name the rest after it.
    std::vector<int> rates = {module::kFactoryRate};
    for (int r : lineRates()) {
        if (r != module::kFactoryRate) rates.push_back(r);
    }
    return rates;
}

std::vector<Framing> findFramings(const QString& list) {
    // "all" is recognised only as the whole value; inside a list, each piece must be a framing
    // that parseFraming accepts.
    const QString expanded =
        list == QLatin1String("all") ? QStringLiteral("8N1,8E1,8O1,8N2") : list;
    std::vector<Framing> framings;
    for (const QString& piece : expanded.split(',')) {
        const auto framing = parseFraming(piece.trimmed().toStdString());
        if (!framing) {
            refuse(QStringLiteral("--framings: '%1' is not one of 8N1, 8E1, 8O1, 8N2 (or all)")
                       .arg(piece));
        }
        // Repeats are dropped; the first occurrence keeps its place.
        if (std::find(framings.begin(), framings.end(), *framing) == framings.end()) {
            framings.push_back(*framing);
        }
    }
    return framings;
}

const module::Setting& settingNamed(const QString& name) {
    // An unknown name is refused with every setting's name, in the order of module::allSettings().
    const module::Setting* setting = module::findSetting(name.toStdString());
    if (!setting) {
        QStringList names;
        for (const auto& s : module::allSettings())
            names << QString::fromUtf8(s.name.data(), s.name.size());
        refuse(QStringLiteral("unknown setting '%1'; the settings are %2")
                   .arg(name, names.join(", ")));
    }
    return *setting;
}

Assignment assignment(const QString& text) {
    // The split is at the first '=', so the value may itself contain '='; no '=' or an empty name
    // (equals 0) is refused. "serial-baud=19200" gives the setting serial-baud and the text 19200,
    // which parseValue checks against that setting.
    const qsizetype equals = text.indexOf('=');
    if (equals <= 0) refuse(QStringLiteral("set: '%1' is not SETTING=VALUE").arg(text));
    const module::Setting& setting = settingNamed(text.left(equals));
    std::string error;
    const auto raw = module::parseValue(setting, text.mid(equals + 1).toStdString(), &error);
    // parseValue's own message is the refusal, unchanged.
    if (!raw) refuse(QString::fromStdString(error));
    return {&setting, *raw};
}

// assign's DEVICE when it is meant as a network address: the address, or bad input with the
// reason it is malformed; nothing for a device path or serial number.
std::optional<NetworkAddress> assignedAddress(const std::string& device) {
    // A DEVICE that does not look like an address is a path or serial number and gets no address.
    // One that looks like an address but does not parse is refused rather than taken as a path.
    if (!looksLikeNetworkAddress(device)) return std::nullopt;
    auto parsed = parseNetworkAddress(device);
    if (const AddressError* error = failureIn(parsed)) {
        refuse(QStringLiteral("assign: '%1': %2")
                   .arg(QString::fromStdString(device), QString::fromStdString(error->reason)));
    }
    return std::get<NetworkAddress>(parsed);
}

PortTarget portNamed(const QString& text) {
    auto target = parsePortTarget(text.toStdString());
    // The parser's message is the refusal text as it stands.
    if (const Failure* f = failureIn(target)) refuse(QString::fromStdString(f->message));
    return std::get<PortTarget>(std::move(target));
}

// The COM<n> of assign and unassign: a number, never a device path.
int folderPortNumber(const QString& text) {
    // Both written forms, 3 and COM3, give 3; a device path is refused, since the entry assign and
    // unassign work on is named COM<n>.
    const PortTarget target = portNamed(text);
    if (!target.isComNumber()) refuse(QStringLiteral("'%1' is not a COM number").arg(text));
    return target.com;
}

void takeCommandArguments(CliOptions& o, const QStringList& args) {
    const CommandRow& row = commandRow(o.command);
    // The count is checked first, so the cases below may read args.front() (exactly one argument
    // for apply and provision) and args[0] and args[1] (exactly two for assign) without testing
    // the size again.
    if (args.size() < row.fewestArguments || args.size() > row.mostArguments) {
        refuse(QStringLiteral("usage: zarvel-cli [OPTION]... %1").arg(usageOf(row)));
    }
    switch (o.command) {
        case Command::Ports:
        case Command::Find:
        case Command::ResetComm:
        case Command::Restart:
            break;
        case Command::Get:
            // A repeated name is not refused but kept once, in first order; no names leaves
            // getSettings empty, which the help reads as all settings.
            for (const QString& name : args) {
                const module::Setting* s = &settingNamed(name);
                if (std::find(o.getSettings.begin(), o.getSettings.end(), s) ==
                    o.getSettings.end()) {
                    o.getSettings.push_back(s);
                }
            }
            break;
        case Command::Set:
            for (const QString& a : args) {
                const Assignment next = assignment(a);
                // Read back after all writes, an earlier value of the same setting could never
                // match.
                for (const Assignment& earlier : o.assignments) {
                    if (earlier.setting == next.setting) {
                        // The name as typed: everything before the first '='.
                        refuse(
                            QStringLiteral("set: %1 is given twice").arg(a.left(a.indexOf('='))));
                    }
                }
                o.assignments.push_back(next);
            }
            break;
        case Command::Dump:
            // Without FILE, o.file stays empty and dump writes to standard output.
            if (!args.isEmpty()) o.file = args.front();
            break;
        case Command::Apply:
        case Command::Provision:
            o.file = args.front();
            break;
        case Command::History:
            break;
        case Command::Assign:
            o.folderPort = folderPortNumber(args[0]);
            o.assignedDevice = args[1].toStdString();
            // An empty DEVICE is refused before the address test, so assignedAddress never sees an
            // empty string.
            if (o.assignedDevice.empty()) refuse(QStringLiteral("assign: DEVICE is empty"));
            o.assignedAddress = assignedAddress(o.assignedDevice);
            break;
        case Command::Unassign:
            o.folderPort = folderPortNumber(args[0]);
            break;
    }
}

// Options that belong to some commands only, and -p where the command has no use for it or
// cannot do without it.
void checkCommandOptions(const CliOptions& o, const QCommandLineParser& p) {
    const CommandRow& row = commandRow(o.command);
    // For example, get --save is refused with "--save goes with find only", while a global option
    // such as --json passes with every command.
    for (const OptionRow& option : kOptions) {
        if (isGlobal(option.opt) || takes(row, option.opt)) continue;
        if (p.isSet(QLatin1String(option.longName))) {
            refuse(QStringLiteral("--%1 goes with %2 only")
                       .arg(QLatin1String(option.longName), commandsTaking(option.opt)));
        }
    }
    // o.ports is already filled from every -p, so "ports -p 3" or "history -p 3" is refused here.
    if (row.ports == Ports::None && !o.ports.empty()) {
        refuse(QStringLiteral("%1 takes no -p").arg(QLatin1String(row.name)));
    }
    if (row.ports == Ports::Required && o.ports.empty()) {
        refuse(
            QStringLiteral("name the port with -p (3, COM3 or a device path); "
                           "'zarvel-cli ports' lists them, 'zarvel-cli find' looks for modules"));
    }
    // With several ports one FILE would have to hold several modules; dump then writes to standard
    // output only.
    if (o.command == Command::Dump && !o.file.isEmpty() && o.ports.size() > 1) {
        refuse(
            QStringLiteral("dump FILE takes one port; without FILE it writes one line per module"));
    }
    if (o.command == Command::History && o.json && o.csv) {
        refuse(QStringLiteral("history prints --json or --csv, not both"));
    }
    // -b, --parity and --stop-bits describe a raw TCP server's line, which cannot be swept.
    const bool rawServerNamed = std::any_of(o.ports.begin(), o.ports.end(),
                                            [](const PortTarget& t) { return t.isRawNetwork(); });
    const bool lineGiven = p.isSet("baud") || p.isSet("parity") || p.isSet("stop-bits");
    if (o.command == Command::Provision && !rawServerNamed && lineGiven) {
        refuse(
            QStringLiteral("provision probes at --rates and --framings: use them instead of "
                           "-b, --parity and --stop-bits"));
    }
    if (o.command == Command::Find && !rawServerNamed && lineGiven) {
        refuse(
            QStringLiteral("find sweeps rates and framings: use --rates and --framings instead of "
                           "-b, --parity and --stop-bits"));
    }
}

// The option parser knows each option by the table's names; its own help is never shown.
void addOptions(QCommandLineParser& p) {
    // Compacted mode reads -abc as -a -b -c. ParseAsOptions keeps options after the command word
    // as options, so "find --save" and "apply FILE --record line.csv" parse as the help's examples
    // write them.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    p.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    for (const OptionRow& row : kOptions) {
        QStringList names;
        if (*row.shortName) names << QLatin1String(row.shortName);
        names << QLatin1String(row.longName);
        p.addOption(QCommandLineOption(names, QString(), QString::fromUtf8(row.valueName)));
    }
}

// Words of `text` filled into lines of at most `room` characters.
QStringList wrapped(const QString& text, qsizetype room) {
    // A greedy fill: a word starts a new line when it plus one space would pass room. With room
    // 10, "aaa bbbb cc" gives "aaa bbbb" (8) and "cc", since 8 + 1 + 2 = 11. A word longer than
    // room sits alone on its line and is never cut; empty text gives one empty line.
    QStringList lines{QString()};
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!lines.back().isEmpty() && lines.back().size() + 1 + word.size() > room) {
            lines << QString();
        }
        if (!lines.back().isEmpty()) lines.back() += QLatin1Char(' ');
        lines.back() += word;
    }
    return lines;
}

// One entry of a help block: the term, then its description from kHelpColumn on, each further
// line of the description indented to that column.
QString helpEntry(const QString& term, const QStringList& description) {
    QString text = term;
    for (qsizetype i = 0; i < description.size(); ++i) {
        // A term shorter than kHelpColumn is padded to 28, so the first line starts there: "  -p,
        // --port PORT" (17 characters) gets 11 spaces. A term of 28 or more puts even the first
        // description line on its own line at column 28.
        if (i == 0 && text.size() < kHelpColumn) {
            text = text.leftJustified(kHelpColumn);
        } else {
            text += QLatin1Char('\n') + QString(kHelpColumn, QLatin1Char(' '));
        }
        text += description[i];
    }
    // An empty description leaves the term alone on its line.
    return text + QLatin1Char('\n');
}

QStringList lines(const char* text) { return QString::fromUtf8(text).split(QLatin1Char('\n')); }

QString helpOf(const OptionRow& row) {
    // Built from defaultFindRates so it stays in step with lineRates(), then wrapped to the 68
    // columns after kHelpColumn.
    if (row.opt == Opt::Rates) {
        std::vector<int> others = defaultFindRates();
        others.erase(others.begin());  // the factory rate, named first
        return wrapped(QStringLiteral("rates to try, in order (default %1, then %2)")
                           .arg(module::kFactoryRate)
                           .arg(rateListText(others, QStringLiteral(", "))),
                       kHelpWidth - kHelpColumn)
            .join(QLatin1Char('\n'));
    }
    if (row.opt == Opt::Timeout) {
        // A default-constructed Framing, the one the text calls 8N1, whose character format the
        // timeout functions take.
        const Framing n81;
        // Every number here is computed from the constants and from defaultReplyTimeoutMs and
        // probeTimeoutMs, not written into the text.
        return QStringLiteral(
                   "reply timeout in milliseconds. Default: the time an %1-byte request\n"
                   "and the longest Modbus reply (%2 bytes) take on the line at the\n"
                   "chosen rate and framing, plus %3 ms: %4 ms at 9600 8N1, %5 ms at\n"
                   "115200 8N1. find waits for each probe the time the probe and its\n"
                   "%6-byte answer take on the line, plus %3 ms (%7 ms at 9600 8N1).\n"
                   "On a port on a serial device server both add %8 ms for the round\n"
                   "trip through the network and the server; -t overrides that too")
            .arg(kLongestRequestBytes)
            .arg(kLongestReplyBytes)
            .arg(kTurnaroundAllowance.count())
            .arg(defaultReplyTimeoutMs(9600, n81.characterFormat()))
            .arg(defaultReplyTimeoutMs(115200, n81.characterFormat()))
            .arg(module::kProbeReplyBytes)
            .arg(probeTimeoutMs(9600, n81.characterFormat()))
            .arg(kNetworkRoundTripAllowance.count());
    }
    return QString::fromUtf8(row.help);
}

// "  -p, --port PORT", "      --parity PARITY", "    --rates LIST".
QString optionTerm(const OptionRow& row, const QString& indent) {
    // With a short name the term reads "-p, --port PORT"; without one, only the long synopsis
    // follows the indent.
    if (*row.shortName) {
        return indent + QLatin1Char('-') + QLatin1String(row.shortName) + QStringLiteral(", ") +
               optionSynopsis(row);
    }
    return indent + optionSynopsis(row);
}

// For each command: its name and arguments, then its own options indented four spaces (except
// those with listedAfter), then every option whose listedAfter names this command, indented two
// like a command.
QString commandsHelp() {
    QString text = QStringLiteral("Commands:\n");
    for (const CommandRow& row : kCommands) {
        QString term = QStringLiteral("  ") + QLatin1String(row.name);
        if (*row.arguments) term += QLatin1Char(' ') + QLatin1String(row.arguments);
        text += helpEntry(term, lines(row.help));
        for (const Opt opt : row.options) {
            const OptionRow& option = optionRow(opt);
            // Skipped under every command that takes it; the loop below prints it once.
            if (option.listedAfter) continue;
            text += helpEntry(optionTerm(option, QStringLiteral("    ")),
                              helpOf(option).split(QLatin1Char('\n')));
        }
        // Scans kOptions, not the row, so an option appears after the named command even when that
        // command does not take it: --record, taken by set, apply and reset-comm, follows restart.
        for (const OptionRow& option : kOptions) {
            if (option.listedAfter && QLatin1String(option.listedAfter) == row.name) {
                text += helpEntry(optionTerm(option, QStringLiteral("  ")),
                                  helpOf(option).split(QLatin1Char('\n')));
            }
        }
    }
    return text;
}

QString optionsHelp() {
    QString text = QStringLiteral("Options:\n");
    for (const OptionRow& option : kOptions) {
        if (!isGlobal(option.opt)) continue;
        // Six spaces line up a long-only option's "--" with the long name in "  -p, --port": two
        // spaces plus "-p, " make six.
        const QString indent = *option.shortName ? QStringLiteral("  ") : QStringLiteral("      ");
        text += helpEntry(optionTerm(option, indent), helpOf(option).split(QLatin1Char('\n')));
    }
    return text;
}

// What a setting takes, as the settings table of the help writes it, from module/Settings and
// module/Rates.
QStringList settingValues(const module::Setting& setting) {
    // A read-only setting shows only that, whatever its kind.
    if (!setting.writable) return {QStringLiteral("read-only")};
    switch (setting.kind) {
        case module::ValueKind::Number: {
            QString range = QStringLiteral("0-65535");
            if (!setting.unit.empty()) {
                range += QStringLiteral(" (") +
                         QString::fromUtf8(setting.unit.data(), setting.unit.size()) +
                         QLatin1Char(')');
            }
            return {range};
        }
        // Every rate of module::kRateList except the setting's refusedRate, separated by spaces,
        // then a line naming the refused rate when there is one.
        case module::ValueKind::Rate: {
            std::vector<int> rates;
            for (const std::int32_t rate : module::kRateList) {
                if (rate != setting.refusedRate) rates.push_back(rate);
            }
            QStringList values{rateListText(rates, QStringLiteral(" "))};
            if (setting.refusedRate) {
                values << QStringLiteral("(%1 is refused: a PC port cannot use it)")
                              .arg(*setting.refusedRate);
            }
            return values;
        }
        case module::ValueKind::Choice: {
            QStringList words;
            for (const std::string_view word : setting.words) {
                words << QString::fromUtf8(word.data(), word.size());
            }
            return {words.join(QStringLiteral(", "))};
        }
    }
    return {};
}

QString settingsHelp() {
    constexpr qsizetype kNameWidth = 20;
    // Values start at column 30 = 2 (indent) + 20 (name) + 8 ("0x", four hex digits, two spaces),
    // so the continuation lines of a setting's values line up under its first.
    constexpr qsizetype kValuesColumn = 2 + kNameWidth + 8;
    QString text = QStringLiteral("Settings (name, register, values as printed and accepted):\n");
    for (const module::Setting& setting : module::allSettings()) {
        const QStringList values = settingValues(setting);
        // The register is zero-padded to four hex digits and only those are upper-cased, so 0x1a
        // prints as 0x001A.
        text +=
            QStringLiteral("  ") +
            QString::fromUtf8(setting.name.data(), setting.name.size()).leftJustified(kNameWidth) +
            QStringLiteral("0x") +
            QStringLiteral("%1").arg(setting.reg, 4, 16, QLatin1Char('0')).toUpper() +
            QStringLiteral("  ") +
            values.join(QLatin1Char('\n') + QString(kValuesColumn, QLatin1Char(' '))) +
            QLatin1Char('\n');
    }
    return text + QStringLiteral(
                      "  Serial settings written to the module take effect when it restarts.\n");
}

// --db= with nothing after it counts as given and is refused; an option not given returns an empty
// string without refusal.
QString nonEmptyValue(const QCommandLineParser& p, const QString& name) {
    const QString value = p.value(name);
    if (p.isSet(name) && value.isEmpty()) {
        refuse(QStringLiteral("--%1 needs a value").arg(name));
    }
    return value;
}

// The options of provision and history, and --db. Their values are checked here; the database
// itself is reached only when the command runs.
void takeProductionLineOptions(CliOptions& o, const QCommandLineParser& p) {
    o.database = nonEmptyValue(p, QStringLiteral("db"));
    if (!o.database.isEmpty()) {
        // Parsed here only to refuse a bad location early; o.database keeps the text.
        const auto location = records::parseDatabaseLocation(o.database);
        if (const records::Failure* why = failureIn(location)) refuse("--db: " + why->reason);
    }
    o.stationName = nonEmptyValue(p, QStringLiteral("station-name"));
    o.once = p.isSet("once");
    if (p.isSet("wait"))
        o.waitSeconds = wholeNumber(p.value("wait"), 0, kLongestWaitSeconds, "--wait");
    o.again = p.isSet("again");
    o.noRestart = p.isSet("no-restart");
    o.quiet = p.isSet("quiet");
    if (p.isSet("random-id")) {
        // parseRandomId's reason is prefixed with the option name, so the refusal says which
        // option failed.
        const auto id = records::parseRandomId(p.value("random-id"));
        if (const records::Failure* why = failureIn(id)) refuse("--random-id: " + why->reason);
        o.randomId = std::get<std::uint16_t>(id);
    }
    if (p.isSet("since")) {
        const auto since = records::parseHistoryTime(p.value("since"));
        if (const records::Failure* why = failureIn(since)) refuse("--since: " + why->reason);
        o.since = std::get<QDateTime>(since);
    }
    o.failedOnly = p.isSet("failed");
    o.csv = p.isSet("csv");
}

// The parser's helpers refuse by throwing BadInput, which parseCommandLine turns into its Failure.
CliOptions parseOrRefuse(const QStringList& arguments) {
    QCommandLineParser p;
    addOptions(p);
    // QCommandLineParser::parse takes the first element as the program name, so one is put in
    // front of the arguments.
    if (!p.parse(QStringList{QStringLiteral("zarvel-cli")} + arguments)) refuse(p.errorText());

    CliOptions o;
    o.help = p.isSet(QStringLiteral("help"));
    o.version = p.isSet(QStringLiteral("version"));
    // --help or --version ends parsing before a command is required, so "zarvel-cli --help" needs
    // no command and no other option is checked.
    if (o.help || o.version) return o;

    QStringList positional = p.positionalArguments();
    if (positional.isEmpty()) refuse(QStringLiteral("no command given"));
    // The first positional argument must equal a row's name exactly; the rest are the command's
    // arguments.
    const auto command =
        std::find_if(std::begin(kCommands), std::end(kCommands),
                     [&](const CommandRow& row) { return positional.front() == row.name; });
    if (command == std::end(kCommands)) {
        refuse(QStringLiteral("unknown command '%1'").arg(positional.front()));
    }
    o.command = command->command;
    positional.removeFirst();

    for (const QString& port : p.values("port")) {
        PortTarget target = portNamed(port);
        for (const PortTarget& earlier : o.ports) {
            // Ports are compared by device, not by the text given, so two spellings that reach the
            // same device are refused as given twice.
            if (earlier.device == target.device) {
                refuse(
                    QStringLiteral("%1 is given twice").arg(QString::fromStdString(target.name)));
            }
        }
        o.ports.push_back(std::move(target));
    }
    if (p.isSet("baud")) o.baud = lineRate(p.value("baud"), QStringLiteral("--baud"));
    if (p.isSet("parity")) {
        const auto parity = parseParity(p.value("parity").toStdString());
        if (!parity)
            refuse(
                QStringLiteral("--parity: '%1' is not none, odd or even").arg(p.value("parity")));
        o.framing.parity = *parity;
    }
    if (p.isSet("stop-bits")) {
        // Only 1 or 2 pass wholeNumber; 2 gives Two, 1 gives One.
        o.framing.stopBits = wholeNumber(p.value("stop-bits"), 1, 2, "--stop-bits") == 2
                                 ? Framing::StopBits::Two
                                 : Framing::StopBits::One;
    }
    if (p.isSet("station"))
        o.station = wholeNumber(p.value("station"), 0, kHighestStation, "--station");
    if (p.isSet("timeout"))
        o.timeoutMs = wholeNumber(p.value("timeout"), 1, kLongestTimeoutMs, "--timeout");
    if (p.isSet("retries"))
        o.retries = wholeNumber(p.value("retries"), 0, kMostRetries, "--retries");
    o.json = p.isSet("json");
    o.logFile = p.value("log");
    o.recordFile = p.value("record");
    // --log= or --record= with no name is refused; an option not given leaves its file name empty.
    if (p.isSet("log") && o.logFile.isEmpty()) refuse(QStringLiteral("--log needs a file name"));
    if (p.isSet("record") && o.recordFile.isEmpty())
        refuse(QStringLiteral("--record needs a file name"));
    o.noVerify = p.isSet("no-verify");
    o.save = p.isSet("save");
    o.force = p.isSet("force");
    o.localEcho = p.isSet("local-echo");
    o.probe = p.isSet("probe");
    // Filled whatever the command: by default the factory rate first and then the other rates, and
    // the single default framing.
    o.findRates = p.isSet("rates") ? findRates(p.value("rates")) : defaultFindRates();
    o.findFramings =
        p.isSet("framings") ? findFramings(p.value("framings")) : std::vector<Framing>{Framing{}};

    // Order matters: takeCommandArguments sets o.file, which checkCommandOptions reads for dump.
    // Every value is parsed before the option checks run, so a malformed value is reported before
    // a misplaced one.
    takeProductionLineOptions(o, p);
    takeCommandArguments(o, positional);
    checkCommandOptions(o, p);
    return o;
}

}  // namespace

// Only BadInput is caught; refused.what() holds the message that refuse built with toStdString.
OrFailure<CliOptions> parseCommandLine(const QStringList& arguments) {
    try {
        return parseOrRefuse(arguments);
    } catch (const BadInput& refused) {
        return Failure{ExitStatus::BadInput, refused.what()};
    }
}

// Fixed prose around the three generated sections (commandsHelp, optionsHelp and settingsHelp),
// each followed by a blank line.
QString helpText() {
    return QStringLiteral(R"(Usage: zarvel-cli [OPTION]... COMMAND [ARGUMENT]...
Sets up ZARVEL modules over their serial side (Modbus-RTU): finds them, reads and writes their
settings by name, copies them between modules through profile files. Several -p options work on
several modules at once, one per port, and print their results in the order the ports were given.

)") + commandsHelp() +
           QStringLiteral("\n") + optionsHelp() + QStringLiteral("\n") + settingsHelp() +
           QStringLiteral(R"(
JSON of one module:
  {"port": "COM3", "device": "/dev/...", "baud": 9600, "framing": "8N1", "station": 0,
   "settings": {NAME: VALUE, ...}, "raw": {NAME: REGISTER VALUE, ...}}
  A register value outside a setting's list prints as null in "settings" (with a warning on
  standard error) and keeps its number in "raw". apply adds "changed": the names it wrote. A
  failure adds "error": {"code": N, "message": "..."}.
  find prints {"port", "device", "baud", "framing", "random-id"} per module found; ports prints
  {"port", "device", "entry", "openable", "reason", "kind", "usb"} per port ("entry": the
  ports-folder entry that maps the number, or null; "reason": busy, no permission, absent, or
  null; "kind": usb-adapter, cdc-acm, built-in-uart, pseudo-terminal or unknown, null when the
  device cannot be told; "usb": {"vid", "pid", "manufacturer", "product", "serial", "by-id"} of
  a USB adapter, or null). An entry holding a serial device server's address prints
  {"port", "device", "entry", "openable", "reason", "kind": "network", "usb": null,
  "address"}: "openable" is null unless --probe, which adds "reachable": true or false and
  gives "openable" the same value and "reason" why it is not reachable.

Exit status:
  0  success
  1  any other failure
     (also: the connection to a serial device server was lost during the command)
  2  bad usage or bad input (nothing was sent)
  3  the port cannot be opened (absent, busy, no permission)
     (a serial device server's port: connection refused, host unreachable, name not
     resolved, no answer to the connect in time, a setting the server did not confirm)
  4  no reply within the timeout (find: no module answered)
  5  the module answered with an exception reply
  6  a setting read back differs from what was written
  7  the records database cannot be read or written (unreachable, refused, locked by another
     program, or its schema is newer than this program's); provision then writes nothing more
     to any module
  130  interrupted (Ctrl+C); every port is released
  With several ports: the status of the first port, in the order given, that failed.

Examples:
  zarvel-cli find --save
  zarvel-cli -p COM3 get
  zarvel-cli -p COM3 set serial-parity=even serial-baud=19200 && zarvel-cli -p COM3 restart
  zarvel-cli -p COM3 dump profile.json
  zarvel-cli -p COM3 -p COM4 -p COM5 apply profile.json --record line.csv
  zarvel-cli -p COM3 -p COM4 provision line.json --db postgresql://line@db.example/records
  zarvel-cli history --random-id 14972
)");
}

}  // namespace zarvel::cli
