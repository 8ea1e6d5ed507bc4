/*
 * Parses the command line with QCommandLineParser. It registers the global options and each option
 * of any command, checks the words and options against the chosen command's table row, and then
 * lets that row build the command. The helpers refuse by throwing BadInput, and parseCommandLine
 * turns that into a Failure with the BadInput status. The help text is built from the same rows
 * and constants: the command list, the global options, and the settings table from
 * module::allSettings. Help that contains computed numbers comes from functions that run when the
 * help is printed.
 */
#include "cli/CommandLine.h"

#include <QCommandLineParser>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/CommandTable.h"
#include "cli/SerialLine.h"
#include "codec/FrameCodec.h"
#include "module/Rates.h"
#include "module/Replies.h"
#include "module/Settings.h"
#include "serial/LineTime.h"

namespace zarvel::cli {

namespace {

// Ten minutes is the longest -t accepted. kMostRetries and kHighestStation bound --retries and
// --station the same way, both ends included.
constexpr int kLongestTimeoutMs = 600000;
constexpr int kMostRetries = 100;
constexpr int kHighestStation = 255;

int baudGiven(const QString& text) { return lineRate(text, QStringLiteral("--baud")); }

Framing::Parity parityGiven(const QString& text) {
    const auto parity = parseParity(text.toStdString());
    // An unknown word is refused, listing the words parityWordsText gives.
    if (!parity) {
        refuse(QStringLiteral("--parity: '%1' is not %2")
                   .arg(text, QString::fromStdString(parityWordsText())));
    }
    return *parity;
}

Framing::StopBits stopBitsGiven(const QString& text) {
    // Only 1 or 2 get past wholeNumber; 2 gives two stop bits and 1 gives one.
    return wholeNumber(text, 1, 2, QStringLiteral("--stop-bits")) == 2 ? Framing::StopBits::Two
                                                                       : Framing::StopBits::One;
}

int stationGiven(const QString& text) {
    return wholeNumber(text, 0, kHighestStation, QStringLiteral("--station"));
}

int timeoutGiven(const QString& text) {
    return wholeNumber(text, 1, kLongestTimeoutMs, QStringLiteral("--timeout"));
}

int retriesGiven(const QString& text) {
    return wholeNumber(text, 0, kMostRetries, QStringLiteral("--retries"));
}

QString logFileGiven(const QString& text) {
    return nonEmpty(text, QStringLiteral("--log"), QStringLiteral("a file name"));
}

// Built when the help is printed, through the row's written-help function, since the factory rate
// is inserted with arg.
QString baudHelp() {
    return QStringLiteral("the rate to talk at (default %1, the module's factory rate)")
        .arg(module::kFactoryRate);
}

QString parityHelp() {
    return QStringLiteral("%1 (default %2)")
        .arg(QString::fromStdString(parityWordsText()),
             QString::fromUtf8(parityWord(kFactoryFraming.parity).data(),
                               qsizetype(parityWord(kFactoryFraming.parity).size())));
}

QString timeoutHelp() {
    // 115200 with the factory framing is the help's second example line.
    const SerialLine fast{115200, kFactoryFraming};
    // Each arg fills the lowest-numbered marker still left, every occurrence at once. So the
    // single values for %3 and %5 appear twice each in the text, and the arg calls must follow the
    // numbers 1 to 10 in order.
    return QStringLiteral(
               "reply timeout in milliseconds. Default: the time an %1-byte request\n"
               "and the longest Modbus reply (%2 bytes) take on the line at the\n"
               "chosen rate and framing, plus %3 ms: %4 ms at %5, %6 ms at\n"
               "%7. find waits for each probe the time the probe and its\n"
               "%8-byte answer take on the line, plus %3 ms (%9 ms at %5).\n"
               "On a port on a serial device server both add %10 ms for the round\n"
               "trip through the network and the server; -t overrides that too")
        .arg(kLongestRequestBytes)
        .arg(kLongestReplyBytes)
        .arg(kTurnaroundAllowance.count())
        .arg(defaultReplyTimeoutMs(kFactoryLine.baud, kFactoryLine.framing))
        .arg(QString::fromStdString(kFactoryLine.text()))
        .arg(defaultReplyTimeoutMs(fast.baud, fast.framing))
        .arg(QString::fromStdString(fast.text()))
        .arg(module::kProbeReplyBytes)
        .arg(probeTimeoutMs(kFactoryLine.baud, kFactoryLine.framing))
        .arg(kNetworkRoundTripAllowance.count());
}

// The global options, in the order the help lists them.
constinit const Option<PortTarget> kPort{
    {"p", "port", "PORT",
     "3, COM3, or the absolute path of a terminal device\n"
     "(/dev/serial/by-id/...). COM numbers reach the device of the entry\n"
     "COM<n> in ~/.config/zarvel-console/ports when there is one, otherwise\n"
     "COM1-32 /dev/ttyS0-31, COM33-64 /dev/ttyUSB0-31, COM65-96\n"
     "/dev/ttyACM0-31. Repeat for several modules.\n"
     "A port on a serial device server: tcp://HOST:PORT (raw: the server's\n"
     "line is fixed; -b, --parity and --stop-bits only say what it is) or\n"
     "rfc2217://HOST:PORT (the line is set through the server), HOST a\n"
     "name, an IPv4 address or [IPv6]; so can an entry COM<n> (assign)."},
    portNamed};
// The empty help string plus a function means baudHelp writes this row's help when the help is
// printed.
constinit const Option<int> kBaud{{"b", "baud", "RATE", "", baudHelp}, baudGiven};
constinit const Option<Framing::Parity> kParity{{"", "parity", "PARITY", "", parityHelp},
                                                parityGiven};
constinit const Option<Framing::StopBits> kStopBits{
    {"", "stop-bits", "N", "1 or 2 (default 1); always 8 data bits"}, stopBitsGiven};
constinit const Option<int> kStation{
    {"", "station", "N", "the station address, 0-255 (default 0: the module answers on 0)"},
    stationGiven};
constinit const Option<int> kTimeout{{"t", "timeout", "MS", "", timeoutHelp}, timeoutGiven};
constinit const Option<int> kRetries{
    {"", "retries", "N", "further tries after a request that got no valid reply (default 1)"},
    retriesGiven};
constinit const Switch kLocalEcho{
    {"", "local-echo", "",
     "the line sends back every byte sent (a half-duplex RS-485 adapter or\n"
     "a server that hears its own transmission): take each request's own\n"
     "bytes off the start of what comes back before looking for the reply.\n"
     "Without it a write's echo passes for the module's confirmation; the\n"
     "read-back still fails when no module answers, but --no-verify on an\n"
     "echoing line proves nothing"}};
constinit const Switch kJson{{"", "json", "",
                              "one JSON object per module (find: per module found; ports: per\n"
                              "port) and line, in the order the ports were given"}};
constinit const Option<QString> kLog{
    {"", "log", "FILE",
     "append every frame sent and received to FILE, as hexadecimal text\n"
     "with a UTC time stamp and the port"},
    logFileGiven};
constinit const Switch kHelp{{"h", "help", "", "show this help"}};
constinit const Switch kVersion{{"", "version", "", "show the version"}};

const OptionRow* const kGlobalOptions[] = {
    &kPort.row(),    &kBaud.row(),    &kParity.row(),  &kStopBits.row(),
    &kStation.row(), &kTimeout.row(), &kRetries.row(), &kLocalEcho.row(),
    &kJson.row(),    &kLog.row(),     &kHelp.row(),    &kVersion.row(),
};

// Every command's options, each once, in the order the commands list them.
std::vector<const OptionRow*> commandOptions() {
    std::vector<const OptionRow*> options;
    for (const CommandRow* row : commandTable()) {
        for (const OptionRow* option : row->options) {
            // An option that several commands take is kept once, where it first appears.
            if (std::find(options.begin(), options.end(), option) == options.end()) {
                options.push_back(option);
            }
        }
    }
    return options;
}

bool takes(const CommandRow& row, const OptionRow* option) {
    return std::find(row.options.begin(), row.options.end(), option) != row.options.end();
}

// "set, apply and reset-comm": the commands that take an option.
QString commandsTaking(const OptionRow* option) {
    QStringList names;
    for (const CommandRow* row : commandTable()) {
        if (takes(*row, option)) names << QLatin1String(row->name);
    }
    // names is never empty here, because this is only asked about options some command takes. One
    // name comes back alone, two come back as "a and b".
    const QString last = names.takeLast();
    return names.isEmpty() ? last
                           : names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// "--rates LIST": an option as the help and the usage line write it.
QString optionSynopsis(const OptionRow& row) {
    QString text = QStringLiteral("--") + QLatin1String(row.longName);
    // valueName is a C string; a switch has an empty one and gets no value part.
    if (*row.valueName) text += QLatin1Char(' ') + QString::fromUtf8(row.valueName);
    return text;
}

// "find [--rates LIST] [--framings LIST] [--save]": the command, its arguments and its options.
QString usageOf(const CommandRow& row) {
    QString usage = QLatin1String(row.name);
    if (*row.arguments) usage += QLatin1Char(' ') + QLatin1String(row.arguments);
    for (const OptionRow* option : row.options) {
        usage += QStringLiteral(" [") + optionSynopsis(*option) + QLatin1Char(']');
    }
    return usage;
}

// The options as QCommandLineParser found them, known by their long names.
class ParsedOptions : public OptionValues {
public:
    // Keeps a reference, so the parser must outlive it, as it does in parseOrRefuse.
    explicit ParsedOptions(const QCommandLineParser& parser) : parser_(parser) {}
    bool isSet(const OptionRow& row) const override {
        return parser_.isSet(QLatin1String(row.longName));
    }
    QStringList texts(const OptionRow& row) const override {
        return parser_.values(QLatin1String(row.longName));
    }

private:
    const QCommandLineParser& parser_;
};

// The option parser knows each option by its row's names; its own help is never shown.
void addOptions(QCommandLineParser& p) {
    // -abc reads as -a -b -c, and options may follow the command word, as in find --save.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    p.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    std::vector<const OptionRow*> all(std::begin(kGlobalOptions), std::end(kGlobalOptions));
    for (const OptionRow* row : commandOptions()) all.push_back(row);
    for (const OptionRow* row : all) {
        QStringList names;
        if (*row->shortName) names << QLatin1String(row->shortName);
        names << QLatin1String(row->longName);
        // A non-empty value name makes the option take a value, while a switch has none. The
        // description stays empty.
        if (!p.addOption(QCommandLineOption(names, QString(), QString::fromUtf8(row->valueName)))) {
            // Two rows of the same name: one of them could never be read.
            throw std::logic_error(std::string("two options named --") + row->longName);
        }
    }
}

GlobalOptions globalOptions(const OptionValues& given) {
    GlobalOptions global;
    for (PortTarget& target : kPort.allIn(given)) {
        for (const PortTarget& earlier : global.ports) {
            // Ports are compared by the device they reach, not by the text given; the later one's
            // name is quoted.
            if (earlier.device == target.device) {
                refuse(
                    QStringLiteral("%1 is given twice").arg(QString::fromStdString(target.name)));
            }
        }
        global.ports.push_back(std::move(target));
    }
    global.baud = kBaud.in(given).value_or(global.baud);
    global.framing.parity = kParity.in(given).value_or(global.framing.parity);
    global.framing.stopBits = kStopBits.in(given).value_or(global.framing.stopBits);
    // True when any of the three was given, even at its default value.
    global.lineGiven =
        given.isSet(kBaud.row()) || given.isSet(kParity.row()) || given.isSet(kStopBits.row());
    global.station = kStation.in(given).value_or(global.station);
    // Left unset without -t, so the reply timeout can be worked out later from the line in use.
    global.timeoutMs = kTimeout.in(given);
    global.retries = kRetries.in(given).value_or(global.retries);
    global.json = kJson.in(given);
    global.logFile = kLog.in(given).value_or(QString());
    global.localEcho = kLocalEcho.in(given);
    return global;
}

const CommandRow& commandNamed(const QString& name) {
    const auto table = commandTable();
    const auto found = std::find_if(table.begin(), table.end(),
                                    [&](const CommandRow* row) { return name == row->name; });
    // refuse throws, so found is never end() on the next line.
    if (found == table.end()) refuse(QStringLiteral("unknown command '%1'").arg(name));
    return **found;
}

// Options of other commands, in the order given: each is refused naming the commands it goes with.
void refuseOtherCommandsOptions(const CommandRow& row, const QCommandLineParser& p) {
    const std::vector<const OptionRow*> options = commandOptions();
    // The first foreign option in the order given throws, so only that one is named.
    for (const QString& name : p.optionNames()) {
        for (const OptionRow* option : options) {
            if (name != QLatin1String(option->longName) || takes(row, option)) continue;
            refuse(QStringLiteral("--%1 goes with %2 only")
                       .arg(QLatin1String(option->longName), commandsTaking(option)));
        }
    }
}

// -p where the command has no use for it or cannot do without it.
void checkPorts(const CommandRow& row, const GlobalOptions& global) {
    // Only None and Required are checked; any other use accepts -p or its absence.
    if (row.ports == PortUse::None && !global.ports.empty()) {
        refuse(QStringLiteral("%1 takes no -p").arg(QLatin1String(row.name)));
    }
    if (row.ports == PortUse::Required && global.ports.empty()) {
        refuse(
            QStringLiteral("name the port with -p (3, COM3 or a device path); "
                           "'zarvel-cli ports' lists them, 'zarvel-cli find' looks for modules"));
    }
}

// The checks every command gets from its row, before the command takes its arguments.
void checkAgainstRow(const CommandRow& row, const QCommandLineParser& p,
                     const QStringList& arguments, const GlobalOptions& global) {
    // The count excludes the command word, already taken off; too few or too many arguments print
    // the command's usage line.
    if (arguments.size() < row.fewestArguments || arguments.size() > row.mostArguments) {
        refuse(QStringLiteral("usage: zarvel-cli [OPTION]... %1").arg(usageOf(row)));
    }
    // The order is argument count, then options of other commands, then -p, so the first of these
    // problems is the one reported.
    refuseOtherCommandsOptions(row, p);
    checkPorts(row, global);
}

// The parser's helpers refuse by throwing BadInput, which parseCommandLine turns into its Failure.
ParsedCommandLine parseOrRefuse(const QStringList& arguments) {
    QCommandLineParser p;
    addOptions(p);
    // QCommandLineParser takes the first element as the program name, so a name is put in front of
    // the arguments.
    if (!p.parse(QStringList{QStringLiteral("zarvel-cli")} + arguments)) refuse(p.errorText());
    const ParsedOptions given(p);

    ParsedCommandLine line;
    line.help = kHelp.in(given);
    line.version = kVersion.in(given);
    // --help and --version need no command, and the rest of the line is not checked then; only a
    // parse error is refused before this point.
    if (line.help || line.version) return line;

    QStringList positional = p.positionalArguments();
    if (positional.isEmpty()) refuse(QStringLiteral("no command given"));
    // takeFirst leaves only the command's own arguments in positional.
    line.row = &commandNamed(positional.takeFirst());
    line.global = globalOptions(given);
    checkAgainstRow(*line.row, p, positional, line.global);
    // The row builds the command from the global options, the parsed options and its arguments,
    // and may refuse as well.
    line.command = line.row->take({line.global, given, positional});
    return line;
}

// One entry of a help block: the term, then its description from kHelpColumn on, each further
// line of the description indented to that column.
QString helpEntry(const QString& term, const QStringList& description) {
    QString text = term;
    for (qsizetype i = 0; i < description.size(); ++i) {
        // A term narrower than kHelpColumn is padded, with the first line following on it. A wider
        // term puts every line, the first included, on its own line indented to the column.
        if (i == 0 && text.size() < kHelpColumn) {
            text = text.leftJustified(kHelpColumn);
        } else {
            text += QLatin1Char('\n') + QString(kHelpColumn, QLatin1Char(' '));
        }
        text += description[i];
    }
    return text + QLatin1Char('\n');
}

QStringList helpLines(const char* text, QString (*written)()) {
    // A written-help function, when present, is used instead of the static text.
    return (written ? written() : QString::fromUtf8(text)).split(QLatin1Char('\n'));
}

QStringList helpOf(const OptionRow& row) { return helpLines(row.help, row.writtenHelp); }

// "  -p, --port PORT", "      --parity PARITY", "    --rates LIST".
QString optionTerm(const OptionRow& row, const QString& indent) {
    if (*row.shortName) {
        return indent + QLatin1Char('-') + QLatin1String(row.shortName) + QStringLiteral(", ") +
               optionSynopsis(row);
    }
    return indent + optionSynopsis(row);
}

bool listedAfterSomeCommand(const OptionRow* option) {
    const auto table = commandTable();
    return std::any_of(table.begin(), table.end(), [&](const CommandRow* row) {
        return std::find(row->listedAfter.begin(), row->listedAfter.end(), option) !=
               row->listedAfter.end();
    });
}

QString commandsHelp() {
    QString text = QStringLiteral("Commands:\n");
    for (const CommandRow* row : commandTable()) {
        QString term = QStringLiteral("  ") + QLatin1String(row->name);
        if (*row->arguments) term += QLatin1Char(' ') + QLatin1String(row->arguments);
        text += helpEntry(term, helpLines(row->help, row->writtenHelp));
        for (const OptionRow* option : row->options) {
            // An option listed after some row is skipped under every command that takes it and
            // printed once, at the outer indent, after that row.
            if (listedAfterSomeCommand(option)) continue;
            text += helpEntry(optionTerm(*option, QStringLiteral("    ")), helpOf(*option));
        }
        for (const OptionRow* option : row->listedAfter) {
            text += helpEntry(optionTerm(*option, QStringLiteral("  ")), helpOf(*option));
        }
    }
    return text;
}

QString optionsHelp() {
    QString text = QStringLiteral("Options:\n");
    for (const OptionRow* option : kGlobalOptions) {
        // Six spaces line up the -- of a long-only option with the -- after "  -x, ".
        const QString indent = *option->shortName ? QStringLiteral("  ") : QStringLiteral("      ");
        text += helpEntry(optionTerm(*option, indent), helpOf(*option));
    }
    return text;
}

// What a setting takes, as the settings table of the help writes it, from module/Settings and
// module/Rates.
QStringList settingValues(const module::Setting& setting) {
    // Read-only is shown whatever the setting's kind.
    if (!setting.writable) return {QStringLiteral("read-only")};
    switch (setting.kind) {
        case module::ValueKind::Number: {
            // Every number setting takes the whole 16-bit register range, with its unit in
            // parentheses when it has one.
            QString range = QStringLiteral("0-65535");
            if (!setting.unit.empty()) {
                range += QStringLiteral(" (") +
                         QString::fromUtf8(setting.unit.data(), setting.unit.size()) +
                         QLatin1Char(')');
            }
            return {range};
        }
        case module::ValueKind::Rate: {
            std::vector<int> rates;
            for (const std::int32_t rate : module::kRateList) {
                // The refused rate is left out of the list and named on a line of its own.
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
    // Reached only for a kind that no case names.
    return {};
}

QString settingsHelp() {
    constexpr qsizetype kNameWidth = 20;
    // 2 for the indent, 20 for the name, and 8 for 0x, four hex digits and two spaces, so
    // continuation lines of values start under the first. A name wider than 20 is not cut and
    // pushes its row's columns right.
    constexpr qsizetype kValuesColumn = 2 + kNameWidth + 8;
    QString text = QStringLiteral("Settings (name, register, values as printed and accepted):\n");
    for (const module::Setting& setting : module::allSettings()) {
        const QStringList values = settingValues(setting);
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

}  // namespace

OrFailure<ParsedCommandLine> parseCommandLine(const QStringList& arguments) {
    try {
        return parseOrRefuse(arguments);
    } catch (const BadInput& refused) {
        return Failure{ExitStatus::BadInput, refused.what()};
    }
}

QString helpText() {
    // The arg calls bind to the last literal only. So the %1 and %2 in the JSON example get the
    // factory rate and framing, while the command, option and settings help are never scanned for
    // markers.
    return QStringLiteral(R"(Usage: zarvel-cli [OPTION]... COMMAND [ARGUMENT]...
Sets up ZARVEL modules over their serial side (Modbus-RTU): finds them, reads and writes their
settings by name, copies them between modules through profile files. Several -p options work on
several modules at once, one per port, and print their results in the order the ports were given.

)") + commandsHelp() +
           QStringLiteral("\n") + optionsHelp() + QStringLiteral("\n") + settingsHelp() +
           QStringLiteral(R"(
JSON of one module:
  {"port": "COM3", "device": "/dev/...", "baud": %1, "framing": "%2", "station": 0,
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
)")
               .arg(kFactoryLine.baud)
               .arg(QString::fromStdString(kFactoryLine.framing.text()));
}

}  // namespace zarvel::cli
