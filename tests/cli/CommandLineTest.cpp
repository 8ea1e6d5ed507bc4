/*
 * Checks how zarvel-cli turns a command line into global options and a typed command, and what it
 * refuses. Each line is split on spaces and passed to parseCommandLine. Accepted lines are
 * unpacked through Parsed into the global options and the command object of the expected type.
 * Refused lines are checked through failureIn for a BadInput status and a word the message must
 * contain. Other tests check the timeout helpers against bit-time arithmetic, and check the help
 * text against the module's tables and the command table.
 */
#include <gtest/gtest.h>

#include "cli/CommandLine.h"
#include "cli/CommandTable.h"
#include "cli/LinkSettings.h"
#include "cli/commands/Assign.h"
#include "cli/commands/Find.h"
#include "cli/commands/History.h"
#include "cli/commands/ModuleCommands.h"
#include "cli/commands/Ports.h"
#include "cli/commands/Provision.h"
#include "module/Rates.h"
#include "module/Settings.h"
#include "tests/cli/CliTestSupport.h"

namespace zarvel::cli {
namespace {

// Splitting on single spaces gives no quoting, so no argument here can contain a space; std::get
// throws bad_variant_access when the result is not a ParsedCommandLine, so a refused line ends the
// test with an exception instead of a failed expectation.
ParsedCommandLine parse(const QString& line) {
    return std::get<ParsedCommandLine>(parseCommandLine(line.split(' ', Qt::SkipEmptyParts)));
}

// The command a line names, as the command line made it.
template <class Command>
const Command& commandOf(const ParsedCommandLine& line) {
    // The cast only succeeds when the line named the command type the test expects, and a mismatch
    // throws rather than returning a null reference; the reference points into the object that
    // line.command owns.
    const auto* command = dynamic_cast<const Command*>(line.command.get());
    if (!command) throw std::logic_error("another command");
    return *command;
}

// The command line's global options and the command it names, parsed once.
template <class Command>
struct Parsed {
    // commandOf reads from parsed, so parsed must be built first; the fields' declaration order
    // guarantees that, and swapping the two fields would bind the reference to an unconstructed
    // line.
    explicit Parsed(const QString& line)
        : parsed(parse(line)), command(commandOf<Command>(parsed)) {}
    ParsedCommandLine parsed;
    // Refers into parsed.command, so it stays valid only as long as this Parsed object.
    const Command& command;
    const GlobalOptions& global() const { return parsed.global; }
};

TEST(CommandLineTest, DefaultsTalkToTheFactoryModule) {
    // A bare number after -p names a COM port, and every other global option is left at its
    // default.
    const Parsed<GetCommand> get("-p 3 get");
    const GlobalOptions& o = get.global();
    EXPECT_EQ(get.parsed.row, &getCommandRow());
    ASSERT_EQ(o.ports.size(), 1u);
    EXPECT_EQ(o.ports[0].com, 3);
    EXPECT_EQ(o.ports[0].name, "COM3");
    EXPECT_EQ(o.baud, 9600);
    EXPECT_EQ(o.framing.text(), "8N1");
    EXPECT_EQ(o.station, 0);
    // No -t leaves the timeout unset, so it is later computed from the rate and framing, as
    // TimeoutsFollowTheRateAndFramingUnlessGiven shows.
    EXPECT_EQ(o.timeoutMs, std::nullopt);
    EXPECT_EQ(o.retries, 1);
    EXPECT_FALSE(o.json);
    EXPECT_TRUE(get.command.settings.empty());
    const Parsed<FindCommand> find("find");
    // The default search tries 9600 first and then the remaining rates in ascending order.
    EXPECT_EQ(find.command.search.rates, (std::vector<int>{9600, 300, 600, 1200, 2400, 4800, 19200,
                                                           38400, 56000, 57600, 115200}));
    EXPECT_EQ(find.command.search.framings, std::vector<Framing>{Framing{}});
}

TEST(CommandLineTest, TakesEveryGlobalOptionInShortAndLongForms) {
    const Parsed<GetCommand> get(
        "--port COM3 -p /dev/pts/77 -p com5 -b 19200 --parity even --stop-bits 2 --station 7 "
        "-t 250 --retries 3 --json --log traffic.txt get serial-parity frame-id");
    const GlobalOptions& o = get.global();
    ASSERT_EQ(o.ports.size(), 3u);
    // A device path is kept as given and has no COM number, which is stored as 0.
    EXPECT_EQ(o.ports[1].com, 0);
    EXPECT_EQ(o.ports[1].name, "/dev/pts/77");
    // A lowercase com5 is written back as COM5.
    EXPECT_EQ(o.ports[2].name, "COM5");
    EXPECT_EQ(o.baud, 19200);
    // Parity and stop bits combine into one framing, shown as data bits, parity letter and stop
    // bits.
    EXPECT_EQ(o.framing.text(), "8E2");
    EXPECT_EQ(o.station, 7);
    EXPECT_EQ(o.timeoutMs, 250);
    EXPECT_EQ(o.retries, 3);
    EXPECT_TRUE(o.json);
    EXPECT_EQ(o.logFile, "traffic.txt");
    ASSERT_EQ(get.command.settings.size(), 2u);
    // Settings keep the order in which they were named.
    EXPECT_EQ(get.command.settings[0]->name, "serial-parity");
    EXPECT_EQ(get.command.settings[1]->name, "frame-id");
}

TEST(CommandLineTest, CommandsTakeTheirArgumentsAndOptions) {
    const Parsed<SetCommand> parsedSet(
        "-p 1 set serial-parity=odd frame-id=300 --no-verify --record line.csv");
    const SetCommand& set = parsedSet.command;
    ASSERT_EQ(set.assignments.size(), 2u);
    EXPECT_EQ(set.assignments[0].setting->name, "serial-parity");
    // raw holds the value the named choice was translated to, so odd arrives as 1 and a number
    // such as 300 passes through.
    EXPECT_EQ(set.assignments[0].raw, 1);
    EXPECT_EQ(set.assignments[1].raw, 300);
    EXPECT_FALSE(set.verify);
    EXPECT_EQ(set.recording.traceFile, "line.csv");

    EXPECT_EQ(Parsed<ApplyCommand>("-p 1 apply p.json").command.file, "p.json");
    // Without a file argument, dump's file stays empty.
    EXPECT_EQ(Parsed<DumpCommand>("-p 1 dump").command.file, "");
    EXPECT_EQ(Parsed<DumpCommand>("-p 1 dump out.json").command.file, "out.json");

    const Parsed<FindCommand> parsedFind("find --rates 57600,9600 --framings all --save");
    const FindCommand& find = parsedFind.command;
    EXPECT_EQ(find.search.rates, (std::vector<int>{57600, 9600}));
    // "all" expands to four framings; only the second and fourth are checked by name.
    ASSERT_EQ(find.search.framings.size(), 4u);
    EXPECT_EQ(find.search.framings[1].text(), "8E1");
    EXPECT_EQ(find.search.framings[3].text(), "8N2");
    EXPECT_TRUE(find.save);

    const Parsed<AssignCommand> parsedAssign("assign COM5 /dev/serial/by-id/usb-X --force");
    const AssignCommand& assign = parsedAssign.command;
    EXPECT_EQ(parsedAssign.parsed.row, &assignCommandRow());
    EXPECT_EQ(assign.folderPort, 5);
    EXPECT_EQ(assign.device, "/dev/serial/by-id/usb-X");
    EXPECT_TRUE(assign.force);
    // The device argument need not be a path; any other word is taken as the device name.
    EXPECT_EQ(Parsed<AssignCommand>("assign 7 A10K1234").command.device, "A10K1234");
    // unassign takes the same COM forms as -p, lowercase included, up to COM100.
    EXPECT_EQ(Parsed<UnassignCommand>("unassign com100").command.folderPort, 100);
    // --help and --version need neither a command nor -p.
    EXPECT_TRUE(parse("--help").help);
    EXPECT_TRUE(parse("--version").version);
}

TEST(CommandLineTest, PortsOnSerialDeviceServersAreNamedByAddress) {
    const ParsedCommandLine parsedGet =
        parse("-p rfc2217://[::1]:2217 -p tcp://10.0.0.5:4001 --local-echo get");
    const GlobalOptions& get = parsedGet.global;
    ASSERT_EQ(get.ports.size(), 2u);
    EXPECT_EQ(get.ports[0].name, "rfc2217://[::1]:2217");
    // The brackets around an IPv6 host mark its end in the address and are not part of the stored
    // host.
    EXPECT_EQ(get.ports[0].address->host, "::1");
    EXPECT_FALSE(get.ports[0].isRawNetwork());
    EXPECT_TRUE(get.ports[1].isRawNetwork());
    EXPECT_FALSE(get.ports[1].isComNumber());
    EXPECT_TRUE(get.localEcho);

    // A raw server's line is described by -b, --parity and --stop-bits, find's included.
    const GlobalOptions find = parse("-p tcp://h:4001 -b 19200 --parity even find").global;
    EXPECT_EQ(find.baud, 19200);
    EXPECT_EQ(find.framing.text(), "8E1");

    const Parsed<AssignCommand> assign("assign COM5 rfc2217://server.plant:4001");
    ASSERT_TRUE(assign.command.address);
    EXPECT_EQ(assign.command.address->text(), "rfc2217://server.plant:4001");
    EXPECT_FALSE(Parsed<AssignCommand>("assign COM5 /dev/pts/3").command.address);
    EXPECT_TRUE(Parsed<PortsCommand>("ports --probe").command.probe);
}

// One refused command line and a piece of text that its refusal message must contain.
struct BadLine {
    const char* line;
    const char* mentioned;  // the message names this
};

// Gives gtest a readable form of a case for its failure output, the line in quotes.
void PrintTo(const BadLine& c, std::ostream* os) { *os << "'" << c.line << "'"; }

class CommandLineRefusalTest : public ::testing::TestWithParam<BadLine> {};

TEST_P(CommandLineRefusalTest, RefusesAndSaysWhy) {
    const auto parsed = parseCommandLine(QString(GetParam().line).split(' ', Qt::SkipEmptyParts));
    // failureIn returns null when the line was accepted, which the assertion below reports as
    // "accepted".
    const Failure* refused = failureIn(parsed);
    ASSERT_TRUE(refused) << "accepted";
    EXPECT_EQ(refused->status, ExitStatus::BadInput);
    EXPECT_NE(refused->message.find(GetParam().mentioned), std::string::npos) << refused->message;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineRefusalTest,
    ::testing::Values(
        BadLine{"", "no command"}, BadLine{"-p 3 fetch", "fetch"}, BadLine{"get", "-p"},
        BadLine{"-p 0 get", "'0'"}, BadLine{"-p 101 get", "'101'"}, BadLine{"-p COMX get", "COMX"},
        BadLine{"-p dev/ttyS0 get", "dev/ttyS0"}, BadLine{"-p 3 -p COM3 get", "twice"},
        BadLine{"-p 3 -b 43000 get", "--baud"}, BadLine{"-p 3 -b 12345 get", "--baud"},
        BadLine{"-p 3 --parity mark get", "--parity"},
        BadLine{"-p 3 --stop-bits 3 get", "--stop-bits"},
        BadLine{"-p 3 --station 256 get", "--station"}, BadLine{"-p 3 -t 0 get", "--timeout"},
        BadLine{"-p 3 --retries -1 get", "--retries"}, BadLine{"-p 3 --bogus get", "bogus"},
        BadLine{"-p 3 get colour", "colour"}, BadLine{"-p 3 set", "usage"},
        BadLine{"-p 3 set frame-id", "SETTING=VALUE"},
        BadLine{"-p 3 set frame-id=70000", "frame-id"},
        BadLine{"-p 3 set serial-baud=43000", "serial-baud"},
        BadLine{"-p 3 set random-id=5", "read-only"},
        BadLine{"-p 3 set frame-id=1 frame-id=2", "twice"}, BadLine{"-p 3 apply", "usage"},
        BadLine{"-p 3 apply a b", "usage"}, BadLine{"-p 3 -p 4 dump x.json", "one port"},
        BadLine{"-p 3 get --record r.csv", "--record"},
        BadLine{"-p 3 restart --no-verify", "--no-verify"}, BadLine{"-p 3 get --save", "--save"},
        BadLine{"find --rates 9600,43000", "--rates"}, BadLine{"find --framings 7N1", "7N1"},
        BadLine{"find -b 9600", "--rates"}, BadLine{"-p 3 ports", "-p"},
        BadLine{"ports extra", "usage"}, BadLine{"assign COM5", "usage"},
        BadLine{"assign COM0 /dev/pts/1", "'COM0'"},
        BadLine{"assign /dev/pts/1 COM5", "not a COM number"},
        BadLine{"-p 3 assign COM5 /dev/pts/1", "-p"}, BadLine{"unassign", "usage"},
        BadLine{"unassign COM5 --force", "--force"},
        BadLine{"-p tcp://host get", "the port is missing"},
        BadLine{"-p rfc2217://[::1:2217 get", "']'"},
        BadLine{"-p tcp://h:70000 get", "outside 1-65535"},
        BadLine{"-p tcp://h:1 -p tcp://h:1 get", "twice"},
        BadLine{"-p rfc2217://h:1 -b 19200 find", "--rates"},
        BadLine{"assign COM5 tcp://:4001", "the host is missing"},
        BadLine{"-p 3 get --probe", "--probe"}, BadLine{"-p 3 provision", "usage"},
        BadLine{"provision line.json", "-p"}, BadLine{"-p 3 get --once", "--once"},
        BadLine{"-p 3 provision p.json -b 19200", "--rates"},
        BadLine{"-p rfc2217://h:1 provision p.json --parity odd", "--rates"},
        BadLine{"-p 3 provision p.json --wait soon", "--wait"},
        BadLine{"-p 3 get --db sqlite:r.sqlite", "--db"},
        BadLine{"-p 3 provision p.json --db postgresql://line:secret@db/records", "password"},
        BadLine{"-p 3 provision p.json --db mysql://db/records", "--db"},
        BadLine{"-p 3 history", "-p"}, BadLine{"history --json --csv", "not both"},
        BadLine{"history --random-id 70000", "--random-id"},
        BadLine{"history --since yesterday", "--since"},
        BadLine{"history --station-name=", "--station-name"}),
    [](const ::testing::TestParamInfo<BadLine>& info) {
        // Test names must be unique identifiers: each character other than a letter or digit
        // becomes '_', and the index is appended, so "get" at index 2 becomes get_2 and the empty
        // line at index 0 becomes empty_0.
        return readableName(info.param.line, info.index);
    });

TEST(CommandLineTest, ProvisionAndHistoryTakeTheProductionLineOptions) {
    const Parsed<ProvisionCommand> provision(
        "-p 3 -p 4 provision line.json --once --wait 30 --again --no-restart --quiet "
        "--station-name bench-2 --db postgresql://line@db.example:5433/records --rates 19200");
    const StationOptions& station = provision.command.station;
    // Together with the -p values, the provision options land in station options that the station
    // runs with.
    EXPECT_EQ(provision.parsed.row, &provisionCommandRow());
    EXPECT_EQ(provision.command.profileFile, "line.json");
    EXPECT_TRUE(station.once && station.again && station.noRestart && station.quiet);
    EXPECT_EQ(station.waitSeconds, 30);
    EXPECT_EQ(provision.command.stationName, "bench-2");
    EXPECT_EQ(provision.command.database, "postgresql://line@db.example:5433/records");
    EXPECT_EQ(station.search.rates, (std::vector<int>{19200}));
    EXPECT_EQ(station.ports.size(), 2u);
    // Without --wait, waitSeconds holds no value or zero, and the expectation reads either as
    // false.
    EXPECT_FALSE(Parsed<ProvisionCommand>("-p 3 provision line.json").command.station.waitSeconds);
    EXPECT_EQ(
        Parsed<ProvisionCommand>("-p tcp://h:1 -b 19200 provision line.json").command.station.baud,
        19200);

    const Parsed<HistoryCommand> parsedHistory(
        "history --random-id 0x3A7C --since 2026-12-14T08:00+02:00 --failed --csv");
    const HistoryOptions& history = parsedHistory.command.options;
    // The random ID may be given in hex: 0x3A7C is 3·4096 + 10·256 + 7·16 + 12 = 14972.
    EXPECT_EQ(history.randomId, 14972);
    // A time with an offset is converted to UTC, so 08:00 at +02:00 becomes 06:00.
    EXPECT_EQ(history.since, QDateTime(QDate(2026, 12, 14), QTime(6, 0), Qt::UTC));
    EXPECT_TRUE(history.failedOnly && history.csv);
    EXPECT_EQ(
        Parsed<ApplyCommand>("-p 3 apply p.json --db sqlite:r.sqlite").command.recording.database,
        "sqlite:r.sqlite");
}

TEST(CommandLineTest, TimeoutsFollowTheRateAndFramingUnlessGiven) {
    // Worked out: 263 characters of 10 bits are 2630 bits, which take 273.96 ms at 9600 baud;
    // rounded up to 274 and with 50 added, that gives 324.
    EXPECT_EQ(replyTimeoutMs(parse("-p 3 get").global), 324);  // (8 + 255) x 10 bits + 50 ms
    // Odd parity makes 11 bits a character: 263·11 = 2893 bits take 25.11 ms at 115200, rounded up
    // to 26, plus 50 gives 76.
    EXPECT_EQ(replyTimeoutMs(parse("-p 3 -b 115200 --parity odd get").global), 76);  // 11 bits
    EXPECT_EQ(replyTimeoutMs(parse("-p 3 -t 40 get").global), 40);
    // The probe and its answer: (8 + 15) x 10 bits at 9600 is 23.96 ms, rounded up.
    EXPECT_EQ(probeTimeoutMs(9600, Framing{}), 24u + 50u);
    EXPECT_NE(helpText().indexOf(QStringLiteral("324 ms at 9600 8N1")), -1);
    EXPECT_NE(helpText().indexOf(QStringLiteral("74 ms at 9600 8N1")), -1);

    // A port on a serial device server: the round trip on top, unless -t gave the timeout.
    const GlobalOptions options = parse("-p tcp://h:1 get").global;
    // A network port adds another 50 ms for the round trip, while COM98 adds nothing.
    EXPECT_EQ(replyTimeoutMs(options, options.ports[0]), 324 + 50);
    EXPECT_EQ(replyTimeoutMs(options, comTarget(98)), 324);
    // A timeout given with -t is used as it stands, with no network allowance added.
    EXPECT_EQ(replyTimeoutMs(parse("-p tcp://h:1 -t 40 get").global, options.ports[0]), 40);
    EXPECT_EQ(sweepTimeoutMs(std::nullopt, 9600, Framing{}, options.ports[0]), 74 + 50);
    EXPECT_EQ(sweepTimeoutMs(30, 9600, Framing{}, options.ports[0]), 30);
    EXPECT_NE(helpText().indexOf(QStringLiteral("add 50 ms for the round")), -1);
}

// Every command and the station build their links in one place: the station's links carry
// --local-echo, and each of its timeouts the network allowance, as find's and get's do.
TEST(CommandLineTest, OneBuilderGivesEveryCommandAndTheStationTheirLinkSettingsAndTimeouts) {
    // The first port is the network one and the second is COM3, so the pair compares the same
    // timeouts with and without the allowance.
    const Parsed<ProvisionCommand> provision(
        "-p tcp://h:1 -p 3 --station 7 --retries 3 --local-echo provision line.json");
    const StationOptions& station = provision.command.station;
    const PortTarget& network = station.ports[0];
    // Station, retries and local echo come from the global options, and the timeout comes from the
    // rate and framing plus the network allowance.
    const LinkSettings settings = linkSettings(station, network);
    EXPECT_EQ(settings.station, 7);
    EXPECT_EQ(settings.retries, 3);
    EXPECT_TRUE(settings.localEcho);
    EXPECT_EQ(settings.timeoutMs, 324 + 50);
    EXPECT_FALSE(linkSettings(parse("-p 3 get").global, comTarget(3)).localEcho);

    // A module found at 19200 8E1: (8 + 255) x 11 bits is 150.7 ms, rounded up, plus 50 ms.
    Framing even;
    even.parity = Framing::Parity::Even;
    EXPECT_EQ(replyTimeoutMs(station, network, {19200, even}), 151 + 50 + 50);
    // The same 19200 8E1 timeout on COM3 gets only its own 50 ms added.
    EXPECT_EQ(replyTimeoutMs(station, station.ports[1], {19200, even}), 151 + 50);
    // The station's probe reads the random ID: (8 + 7) x 10 bits at 9600 is 15.6 ms.
    EXPECT_EQ(sweepTimeoutMs(std::nullopt, 9600, Framing{}, network, 7), 16 + 50 + 50);
    EXPECT_EQ(sweepTimeoutMs(std::nullopt, 9600, Framing{}, station.ports[1], 7), 16 + 50);
    const Parsed<ProvisionCommand> parsedGiven("-p tcp://h:1 -t 90 provision line.json");
    const StationOptions& given = parsedGiven.command.station;
    EXPECT_EQ(replyTimeoutMs(given, network, {19200, even}), 90);
    EXPECT_EQ(linkSettings(given, network).timeoutMs, 90);
}

// The settings table and the rate lists of the help are written from the module's own tables.
TEST(CommandLineTest, HelpWritesTheSettingsAndRatesFromTheModuleTables) {
    const QString help = helpText();
    for (const module::Setting& setting : module::allSettings()) {
        // A negative width in QString::arg pads on the right, so the name is left-aligned in 20
        // columns and the register follows as four hex digits.
        const QString row = QStringLiteral("\n  %1").arg(
                                QString::fromUtf8(setting.name.data(), setting.name.size()), -20) +
                            QStringLiteral("0x%1  ")
                                .arg(setting.reg, 4, 16, QLatin1Char('0'))
                                .toUpper()
                                .replace(QStringLiteral("0X"), QStringLiteral("0x"));
        EXPECT_NE(help.indexOf(row), -1) << row.toStdString();
    }
    QStringList allRates;
    for (const std::int32_t rate : module::kRateList) allRates << QString::number(rate);
    // All of the module's rates must appear, separated by spaces, on the help line whose register
    // column reads 0x0020.
    EXPECT_NE(help.indexOf(QStringLiteral("0x0020  ") + allRates.join(' ') + '\n'), -1);
    EXPECT_NE(help.indexOf(QStringLiteral("(%1 is refused").arg(module::kUnusableSerialRate)), -1);
    EXPECT_NE(help.indexOf(QStringLiteral("0-65535 (ms)")), -1);
    EXPECT_NE(help.indexOf(QStringLiteral("(default 9600, then 300, 600, 1200, 2400,\n")), -1);
}

// Each command takes the options its row lists and refuses every other command's, naming the
// commands that do take it; the help lists each command with its arguments.
TEST(CommandTableTest, EachCommandTakesTheOptionsOfItsRowOnly) {
    // Options are told apart by the address of their row, and an option that several commands
    // share is tested once.
    std::vector<const OptionRow*> options;
    for (const CommandRow* row : commandTable()) {
        for (const OptionRow* option : row->options) {
            if (std::find(options.begin(), options.end(), option) == options.end())
                options.push_back(option);
        }
    }
    const QString help = helpText();
    for (const CommandRow* row : commandTable()) {
        QString term = QStringLiteral("\n  ") + QLatin1String(row->name);
        // arguments is a C string, and it is added only when it is not empty; the trailing space
        // checked below stops one command's name from matching the start of another's.
        if (*row->arguments) term += QLatin1Char(' ') + QLatin1String(row->arguments);
        EXPECT_NE(help.indexOf(term + QLatin1Char(' ')), -1) << row->name;
        for (const OptionRow* option : options) {
            QStringList line{QLatin1String(row->name)};
            // Each command gets just enough placeholder arguments to reach its options, and an
            // option that takes a value gets "1".
            for (qsizetype i = 0; i < row->fewestArguments; ++i) line << QStringLiteral("x");
            line << QStringLiteral("--") + QLatin1String(option->longName);
            if (*option->valueName) line << QStringLiteral("1");
            const auto parsed = parseCommandLine(line);
            const Failure* refused = failureIn(parsed);
            const bool takes =
                std::find(row->options.begin(), row->options.end(), option) != row->options.end();
            const QString goesWith =
                QStringLiteral("--%1 goes with ").arg(QLatin1String(option->longName));
            const QString message = refused ? QString::fromStdString(refused->message) : QString();
            // "--record goes with set, apply and reset-comm only": the commands named.
            const QStringList named = message.mid(goesWith.size())
                                          .chopped(message.endsWith(" only") ? 5 : 0)
                                          .replace(QStringLiteral(" and "), QStringLiteral(", "))
                                          .split(QStringLiteral(", "));
            // Only a "goes with" refusal that leaves out this command counts; other refusals, such
            // as a missing -p or a bad value "1", count as taking the option.
            const bool refusedAsOther =
                message.startsWith(goesWith) && !named.contains(QLatin1String(row->name));
            // The option is refused as another command's exactly when this command's row does not
            // list it.
            EXPECT_EQ(refusedAsOther, !takes) << line.join(' ').toStdString();
        }
    }
}

TEST(CommandLineTest, HelpSaysWhatPortsJsonPrints) {
    // The help must list the keys of each object that ports --json writes.
    EXPECT_NE(helpText().indexOf(QStringLiteral(
                  R"({"port", "device", "entry", "openable", "reason", "kind", "usb"})")),
              -1);
}

}  // namespace
}  // namespace zarvel::cli
