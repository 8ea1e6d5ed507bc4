#include "cli/CliOptions.h"

#include <QCommandLineParser>
#include <algorithm>
#include <map>

#include "codec/FrameCodec.h"
#include "module/Rates.h"
#include "platform/SerialLibrary.h"
#include "serial/LineTime.h"

namespace zarvel::cli {

namespace {

constexpr int kLongestTimeoutMs = 600000;
constexpr int kMostRetries = 100;
constexpr int kHighestStation = 255;

const std::map<QString, Command>& commandNames() {
    static const std::map<QString, Command> names = {
        {"ports", Command::Ports},
        {"find", Command::Find},
        {"get", Command::Get},
        {"set", Command::Set},
        {"dump", Command::Dump},
        {"apply", Command::Apply},
        {"reset-comm", Command::ResetComm},
        {"restart", Command::Restart},
        {"assign", Command::Assign},
        {"unassign", Command::Unassign},
    };
    return names;
}

[[noreturn]] void refuse(const QString& message) { throw UsageError(message.toStdString()); }

QString commandName(Command command) {
    for (const auto& [name, c] : commandNames()) {
        if (c == command) return name;
    }
    return {};
}

int wholeNumber(const QString& text, int lowest, int highest, const QString& what) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < lowest || value > highest || text.trimmed() != text ||
        text.startsWith('+')) {
        refuse(QStringLiteral("%1: '%2' is not a whole number from %3 to %4")
                   .arg(what, text)
                   .arg(lowest)
                   .arg(highest));
    }
    return value;
}

int lineRate(const QString& text, const QString& what) {
    bool ok = false;
    const int rate = text.toInt(&ok);
    if (!ok || std::find(lineRates().begin(), lineRates().end(), rate) == lineRates().end()) {
        QStringList rates;
        for (int r : lineRates()) rates << QString::number(r);
        refuse(
            QStringLiteral("%1: '%2' is not a rate of the module a PC port can use; use one of %3")
                .arg(what, text, rates.join(", ")));
    }
    return rate;
}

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
    std::vector<int> rates = {module::kFactoryRate};
    for (int r : lineRates()) {
        if (r != module::kFactoryRate) rates.push_back(r);
    }
    return rates;
}

std::vector<Framing> findFramings(const QString& list) {
    const QString expanded =
        list == QLatin1String("all") ? QStringLiteral("8N1,8E1,8O1,8N2") : list;
    std::vector<Framing> framings;
    for (const QString& piece : expanded.split(',')) {
        const auto framing = parseFraming(piece.trimmed().toStdString());
        if (!framing) {
            refuse(QStringLiteral("--framings: '%1' is not one of 8N1, 8E1, 8O1, 8N2 (or all)")
                       .arg(piece));
        }
        if (std::find(framings.begin(), framings.end(), *framing) == framings.end()) {
            framings.push_back(*framing);
        }
    }
    return framings;
}

const module::Setting& settingNamed(const QString& name) {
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
    const qsizetype equals = text.indexOf('=');
    if (equals <= 0) refuse(QStringLiteral("set: '%1' is not SETTING=VALUE").arg(text));
    const module::Setting& setting = settingNamed(text.left(equals));
    std::string error;
    const auto raw = module::parseValue(setting, text.mid(equals + 1).toStdString(), &error);
    if (!raw) refuse(QString::fromStdString(error));
    return {&setting, *raw};
}

// The COM<n> of assign and unassign: a number, never a device path.
int folderPortNumber(const QString& text) {
    std::string error;
    const auto target = parsePortTarget(text.toStdString(), &error);
    if (!target) refuse(QString::fromStdString(error));
    if (!target->isComNumber()) refuse(QStringLiteral("'%1' is not a COM number").arg(text));
    return target->com;
}

void takeCommandArguments(CliOptions& o, const QStringList& args) {
    const auto count = [&](qsizetype lowest, qsizetype highest, const char* usage) {
        if (args.size() < lowest || args.size() > highest) {
            refuse(QStringLiteral("usage: zarvel-cli [OPTION]... %1").arg(QLatin1String(usage)));
        }
    };
    switch (o.command) {
        case Command::Ports:
            count(0, 0, "ports");
            break;
        case Command::Find:
            count(0, 0, "find [--rates LIST] [--framings LIST] [--save]");
            break;
        case Command::ResetComm:
            count(0, 0, "reset-comm");
            break;
        case Command::Restart:
            count(0, 0, "restart");
            break;
        case Command::Get:
            for (const QString& name : args) {
                const module::Setting* s = &settingNamed(name);
                if (std::find(o.getSettings.begin(), o.getSettings.end(), s) ==
                    o.getSettings.end()) {
                    o.getSettings.push_back(s);
                }
            }
            break;
        case Command::Set:
            count(1, 1000, "set SETTING=VALUE...");
            for (const QString& a : args) {
                const Assignment next = assignment(a);
                // Read back after all writes, an earlier value of the same setting could never
                // match.
                for (const Assignment& earlier : o.assignments) {
                    if (earlier.setting == next.setting) {
                        refuse(
                            QStringLiteral("set: %1 is given twice").arg(a.left(a.indexOf('='))));
                    }
                }
                o.assignments.push_back(next);
            }
            break;
        case Command::Dump:
            count(0, 1, "dump [FILE]");
            if (!args.isEmpty()) o.file = args.front();
            break;
        case Command::Apply:
            count(1, 1, "apply FILE");
            o.file = args.front();
            break;
        case Command::Assign:
            count(2, 2, "assign COM<n> DEVICE [--force]");
            o.folderPort = folderPortNumber(args[0]);
            o.assignedDevice = args[1].toStdString();
            if (o.assignedDevice.empty()) refuse(QStringLiteral("assign: DEVICE is empty"));
            break;
        case Command::Unassign:
            count(1, 1, "unassign COM<n>");
            o.folderPort = folderPortNumber(args[0]);
            break;
    }
}

// Options that belong to some commands only.
void checkCommandOptions(const CliOptions& o, const QCommandLineParser& p) {
    const auto only = [&](const char* option, std::initializer_list<Command> commands,
                          const char* which) {
        if (p.isSet(QLatin1String(option)) &&
            std::find(commands.begin(), commands.end(), o.command) == commands.end()) {
            refuse(QStringLiteral("--%1 goes with %2 only")
                       .arg(QLatin1String(option), QLatin1String(which)));
        }
    };
    only("record", {Command::Set, Command::Apply, Command::ResetComm}, "set, apply and reset-comm");
    only("no-verify", {Command::Set, Command::Apply}, "set and apply");
    only("rates", {Command::Find}, "find");
    only("framings", {Command::Find}, "find");
    only("save", {Command::Find}, "find");
    only("force", {Command::Assign}, "assign");
    const bool withoutPort = o.command == Command::Ports || o.command == Command::Assign ||
                             o.command == Command::Unassign;
    if (withoutPort && !o.ports.empty()) {
        refuse(QStringLiteral("%1 takes no -p").arg(commandName(o.command)));
    }
    const bool needsPort = !withoutPort && o.command != Command::Find;
    if (needsPort && o.ports.empty()) {
        refuse(
            QStringLiteral("name the port with -p (3, COM3 or a device path); "
                           "'zarvel-cli ports' lists them, 'zarvel-cli find' looks for modules"));
    }
    if (o.command == Command::Dump && !o.file.isEmpty() && o.ports.size() > 1) {
        refuse(
            QStringLiteral("dump FILE takes one port; without FILE it writes one line per module"));
    }
    if (o.command == Command::Find &&
        (p.isSet("baud") || p.isSet("parity") || p.isSet("stop-bits"))) {
        refuse(
            QStringLiteral("find sweeps rates and framings: use --rates and --framings instead of "
                           "-b, --parity and --stop-bits"));
    }
}

void addOptions(QCommandLineParser& p) {
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    p.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    p.addOptions({
        {{"p", "port"},
         "The module's port: 3, COM3 or a terminal device path. Repeat for several modules at "
         "once.",
         "PORT"},
        {{"b", "baud"}, "The PC side's rate (default 9600, the module's factory rate).", "RATE"},
        {"parity", "none, odd or even (default none).", "PARITY"},
        {"stop-bits", "1 or 2 (default 1).", "N"},
        {"station", "Station address, 0-255 (default 0: the module answers on 0).", "N"},
        {{"t", "timeout"}, "Reply timeout in milliseconds (default: see below).", "MS"},
        {"retries", "Further tries after a request that got no valid reply (default 1).", "N"},
        {"json", "Machine-readable output: one JSON object per line."},
        {"log",
         "Write every frame sent and received to FILE, as hexadecimal text with time and port.",
         "FILE"},
        {"rates", "find: the rates to try, a comma-separated list.", "LIST"},
        {"framings", "find: 8N1,8E1,8O1,8N2 or all (default 8N1).", "LIST"},
        {"save", "find: store the port and rate found in the window's settings."},
        {"no-verify", "set, apply: do not read the settings back."},
        {"record", "set, apply, reset-comm: append one CSV row per module to FILE.", "FILE"},
        {"force", "assign: replace an existing ports-folder entry."},
    });
}

}  // namespace

const std::vector<int>& lineRates() {
    static const std::vector<int> rates = [] {
        std::vector<int> usable;
        for (int rate : initArr_Long(module::kSearchRateList)) {
            if (sio::baudCodeOf(rate)) usable.push_back(rate);
        }
        return usable;
    }();
    return rates;
}

int replyTimeoutMs(const CliOptions& options) {
    return options.timeoutMs.value_or(
        int(defaultReplyTimeoutMs(options.baud, options.framing.characterFormat())));
}

std::uint32_t probeTimeoutMs(int baud, const Framing& framing) {
    return replyTimeoutMs(baud, framing.characterFormat(), kLongestRequestBytes, kProbeReplyBytes);
}

CliOptions parseCommandLine(const QStringList& arguments) {
    QCommandLineParser p;
    addOptions(p);
    const QCommandLineOption help({"h", "help"}, "Show this help.");
    const QCommandLineOption version("version", "Show the version.");
    p.addOption(help);
    p.addOption(version);
    if (!p.parse(QStringList{QStringLiteral("zarvel-cli")} + arguments)) refuse(p.errorText());

    CliOptions o;
    o.help = p.isSet(help);
    o.version = p.isSet(version);
    if (o.help || o.version) return o;

    QStringList positional = p.positionalArguments();
    if (positional.isEmpty()) refuse(QStringLiteral("no command given"));
    const auto command = commandNames().find(positional.front());
    if (command == commandNames().end()) {
        refuse(QStringLiteral("unknown command '%1'").arg(positional.front()));
    }
    o.command = command->second;
    positional.removeFirst();

    for (const QString& port : p.values("port")) {
        std::string error;
        auto target = parsePortTarget(port.toStdString(), &error);
        if (!target) refuse(QString::fromStdString(error));
        for (const PortTarget& earlier : o.ports) {
            if (earlier.device == target->device) {
                refuse(
                    QStringLiteral("%1 is given twice").arg(QString::fromStdString(target->name)));
            }
        }
        o.ports.push_back(*target);
    }
    if (p.isSet("baud")) o.baud = lineRate(p.value("baud"), QStringLiteral("--baud"));
    if (p.isSet("parity")) {
        const auto parity = parseParity(p.value("parity").toStdString());
        if (!parity)
            refuse(
                QStringLiteral("--parity: '%1' is not none, odd or even").arg(p.value("parity")));
        o.framing.parity = *parity;
    }
    if (p.isSet("stop-bits"))
        o.framing.stopBits = wholeNumber(p.value("stop-bits"), 1, 2, "--stop-bits");
    if (p.isSet("station"))
        o.station = wholeNumber(p.value("station"), 0, kHighestStation, "--station");
    if (p.isSet("timeout"))
        o.timeoutMs = wholeNumber(p.value("timeout"), 1, kLongestTimeoutMs, "--timeout");
    if (p.isSet("retries"))
        o.retries = wholeNumber(p.value("retries"), 0, kMostRetries, "--retries");
    o.json = p.isSet("json");
    o.logFile = p.value("log");
    o.recordFile = p.value("record");
    if (p.isSet("log") && o.logFile.isEmpty()) refuse(QStringLiteral("--log needs a file name"));
    if (p.isSet("record") && o.recordFile.isEmpty())
        refuse(QStringLiteral("--record needs a file name"));
    o.noVerify = p.isSet("no-verify");
    o.save = p.isSet("save");
    o.force = p.isSet("force");
    o.findRates = p.isSet("rates") ? findRates(p.value("rates")) : defaultFindRates();
    o.findFramings =
        p.isSet("framings") ? findFramings(p.value("framings")) : std::vector<Framing>{Framing{}};

    takeCommandArguments(o, positional);
    checkCommandOptions(o, p);
    return o;
}

QString helpText() {
    const Framing n81;
    return QStringLiteral(R"(Usage: zarvel-cli [OPTION]... COMMAND [ARGUMENT]...
Sets up ZARVEL modules over their serial side (Modbus-RTU): finds them, reads and writes their
settings by name, copies them between modules through profile files. Several -p options work on
several modules at once, one per port, and print their results in the order the ports were given.

Commands:
  ports                     list the COM numbers that can be opened now and the device each
                            reaches (a USB adapter with its IDs, product and serial number), and
                            those that exist but cannot be opened (busy, no permission)
  find                      look for modules on every openable port (or the -p ports), trying
                            each rate and framing once; ports are swept at the same time and
                            each stops at its first answer. Prints port, rate, framing and the
                            module's random ID. Exit status 0 when a module answered, 4 if none.
    --rates LIST            rates to try, in order (default 9600, then 300, 600, 1200, 2400,
                            4800, 19200, 38400, 56000, 57600, 115200)
    --framings LIST         8N1, 8E1, 8O1, 8N2 or all (default 8N1)
    --save                  when exactly one module answered, store its port and rate in the
                            window's settings, so that the next "打开" in the window talks to
                            it. The window speaks 8N1 only: a module found with another framing
                            is not stored; set it to 8N1 first (reset-comm returns it to 9600 8N1)
  get [SETTING]...          read the named settings (all when none is named) and print them
  set SETTING=VALUE...      check every value, write them in the order given, then read each
                            back and compare (exit status 6 on a difference)
    --no-verify             do not read back
  dump [FILE]               write all settings as a profile (the JSON of get --json) to FILE,
                            or to standard output
  apply FILE                read a profile (what dump writes, or a plain JSON object of
                            settings; random-id is ignored), check all of it, write only the
                            settings that differ from the module's, verify them and report what
                            changed. Nothing is sent when the profile has a fault.
    --no-verify             do not read back
  reset-comm                return the module's serial side to 9600 baud 8N1 (confirmed by the
                            module's echo); talk to it at 9600 8N1 afterwards
  restart                   restart the module; serial settings written earlier take effect
  --record FILE.csv         with set, apply and reset-comm: append one row per module (UTC
                            time, port, random ID, every setting after the write, result)
  assign COM<n> DEVICE      make the ports-folder entry COM<n> point at DEVICE, a terminal
                            device's path or a USB adapter's serial number; a USB adapter is
                            linked by its /dev/serial/by-id/ name, so the number follows it
                            whatever order adapters were plugged in
    --force                 replace an existing entry (refused without)
  unassign COM<n>           remove the ports-folder entry COM<n>; nothing else is touched

Options:
  -p, --port PORT           3, COM3, or the absolute path of a terminal device
                            (/dev/serial/by-id/...). COM numbers reach the device of the entry
                            COM<n> in ~/.config/zarvel-console/ports when there is one, otherwise
                            COM1-32 /dev/ttyS0-31, COM33-64 /dev/ttyUSB0-31, COM65-96
                            /dev/ttyACM0-31. Repeat for several modules.
  -b, --baud RATE           the rate to talk at (default 9600, the module's factory rate)
      --parity PARITY       none, odd or even (default none)
      --stop-bits N         1 or 2 (default 1); always 8 data bits
      --station N           the station address, 0-255 (default 0: the module answers on 0)
  -t, --timeout MS          reply timeout in milliseconds. Default: the time an 8-byte request
                            and the longest Modbus reply (255 bytes) take on the line at the
                            chosen rate and framing, plus %1 ms: %2 ms at 9600 8N1, %3 ms at
                            115200 8N1. find waits for each probe the time the probe and its
                            15-byte answer take on the line, plus %1 ms (%4 ms at 9600 8N1)
      --retries N           further tries after a request that got no valid reply (default 1)
      --json                one JSON object per module (find: per module found; ports: per
                            port) and line, in the order the ports were given
      --log FILE            append every frame sent and received to FILE, as hexadecimal text
                            with a UTC time stamp and the port
  -h, --help                show this help
      --version             show the version

Settings (name, register, values as printed and accepted):
  frame-id            0x0001  0-65535
  serial-baud         0x001F  300 600 1200 2400 4800 9600 19200 38400 56000 57600 115200
                              (43000 is refused: a PC port cannot use it)
  can-baud            0x0020  300 600 1200 2400 4800 9600 19200 38400 43000 56000 57600 115200
  random-id           0x0021  read-only
  serial-stop-bits    0x0022  1, 1.5, 2
  serial-parity       0x0023  none, odd, even
  work-mode           0x0024  modbus-rtu, transparent
  can-reply-timeout   0x0027  0-65535 (ms)
  can-frame-type      0x0028  standard, extended
  can-frame-format    0x0029  data, remote
  Serial settings written to the module take effect when it restarts.

JSON of one module:
  {"port": "COM3", "device": "/dev/...", "baud": 9600, "framing": "8N1", "station": 0,
   "settings": {NAME: VALUE, ...}, "raw": {NAME: REGISTER VALUE, ...}}
  A register value outside a setting's list prints as null in "settings" (with a warning on
  standard error) and keeps its number in "raw". apply adds "changed": the names it wrote. A
  failure adds "error": {"code": N, "message": "..."}.
  find prints {"port", "device", "baud", "framing", "random-id"} per module found; ports prints
  {"port", "device", "entry", "openable", "reason"} per port ("entry": the ports-folder entry
  that maps the number, or null; "reason": busy, no permission, absent, or null).

Exit status:
  0  success
  1  any other failure
  2  bad usage or bad input (nothing was sent)
  3  the port cannot be opened (absent, busy, no permission)
  4  no reply within the timeout (find: no module answered)
  5  the module answered with an exception reply
  6  a setting read back differs from what was written
  130  interrupted (Ctrl+C); every port is released
  With several ports: the status of the first port, in the order given, that failed.

Examples:
  zarvel-cli find --save
  zarvel-cli -p COM3 get
  zarvel-cli -p COM3 set serial-parity=even serial-baud=19200 && zarvel-cli -p COM3 restart
  zarvel-cli -p COM3 dump profile.json
  zarvel-cli -p COM3 -p COM4 -p COM5 apply profile.json --record line.csv
)")
        .arg(kTurnaroundAllowance.count())
        .arg(defaultReplyTimeoutMs(9600, n81.characterFormat()))
        .arg(defaultReplyTimeoutMs(115200, n81.characterFormat()))
        .arg(probeTimeoutMs(9600, n81));
}

}  // namespace zarvel::cli
