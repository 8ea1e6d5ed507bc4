/*
 * Reads the provision command's options into a ProvisionCommand and its StationOptions, then
 * checks the profile and the records database before handing the whole plan to runStation. The
 * order is fixed: the profile file is read, parsed, its warnings said and its fit with raw network
 * ports checked; then the database location is parsed and reached; only then is any port touched.
 * Each failure ends the command through context.fail with its own status.
 */
#include "cli/commands/Provision.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "cli/CommandContext.h"
#include "cli/DatabaseAccess.h"
#include "cli/ProgramName.h"
#include "cli/SerialLine.h"
#include "cli/commands/SharedOptions.h"
#include "records/Attempt.h"

namespace zarvel::cli {

namespace {

// Upper bound for --wait: 7 × 24 × 3600 = 604800 seconds, a week; wholeNumber refuses any text
// outside 0..604800 and names --wait in its message.
constexpr int kLongestWaitSeconds = 7 * 24 * 3600;

int waitSeconds(const QString& text) {
    return wholeNumber(text, 0, kLongestWaitSeconds, QStringLiteral("--wait"));
}

constinit const Switch kOnce{{"", "once", "",
                              "provision one module on each port, then end (without it the\n"
                              "station runs until Ctrl+C)"}};
// With no --wait, kWait.in gives no value and station.waitSeconds is left without one, which the
// help calls no bound; an explicit 0 passes waitSeconds.
constinit const Option<int> kWait{
    {"", "wait", "SECONDS",
     "how long a port waits for a module before it ends as \"no module\"\n"
     "(status 4); default: no bound"},
    waitSeconds};
constinit const Switch kAgain{{"", "again", "",
                               "provision a module even when it is already done (a passing record\n"
                               "for the same profile and its settings still match)"}};
constinit const Switch kNoRestart{
    {"", "no-restart", "",
     "do not restart a module whose serial side the profile changes (the\n"
     "result stays ok; the record's reason says the restart was skipped)"}};
constinit const Switch kQuiet{{"", "quiet", "", "no terminal bell on a failure"}};

// %1 is filled from kFactoryLine's own text, so the help always matches the line that the code
// treats as the factory's.
QString provisionHelp() {
    return QStringLiteral(
               "a production station: on every -p port at once, wait for a module\n"
               "(reading the random ID at --rates and --framings, %1 and the\n"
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
               "interrupted); with --once, the first failing port's status.")
        .arg(QString::fromStdString(kFactoryLine.text()));
}

std::unique_ptr<CliCommand> takeProvision(const CommandInput& input) {
    auto command = std::make_unique<ProvisionCommand>();
    const OptionValues& given = input.options;
    StationOptions& station = command->station;
    station.search = searchLinesIn(given);
    // value_or(QString()) turns an absent --db or --station-name into empty text; run later passes
    // that to databaseLocation and stationName, and the latter replaces an empty name with the
    // host name.
    command->database = kDatabaseOption.in(given).value_or(QString());
    command->stationName = kStationNameOption.in(given).value_or(QString());
    station.waitSeconds = kWait.in(given);
    // Assigns only the GlobalOptions part of station, so the station fields set on the lines
    // around it are left as they are.
    static_cast<GlobalOptions&>(station) = input.global;
    station.once = kOnce.in(given);
    station.again = kAgain.in(given);
    station.noRestart = kNoRestart.in(given);
    station.quiet = kQuiet.in(given);
    // The row accepts exactly one argument (minimum and maximum both 1), so front() is the
    // PROFILE.
    command->profileFile = input.arguments.front();
    // -b, --parity and --stop-bits describe a raw TCP server's line, which cannot be swept.
    const bool rawServerNamed = std::any_of(input.global.ports.begin(), input.global.ports.end(),
                                            [](const PortTarget& t) { return t.isRawNetwork(); });
    // Example: -p on a local port with -b 9600 is refused, because no raw network port is named.
    // If any -p port is raw network, the line options are kept as that server's line.
    if (!rawServerNamed && input.global.lineGiven) {
        refuse(
            QStringLiteral("provision probes at --rates and --framings: use them instead of "
                           "-b, --parity and --stop-bits"));
    }
    return command;
}

}  // namespace

const CommandRow& provisionCommandRow() {
    static const CommandRow row{"provision",
                                "PROFILE",
                                1,
                                1,
                                {&kOnce.row(), &kWait.row(), &kAgain.row(), &kNoRestart.row(),
                                 &kQuiet.row(), &kRatesOption.row(), &kFramingsOption.row(),
                                 &kStationNameOption.row(), &kDatabaseOption.row()},
                                {},
                                PortUse::Required,
                                "",
                                provisionHelp,
                                takeProvision};
    return row;
}

// The profile checked whole and the records reached before any port is opened.
int ProvisionCommand::run(CommandContext& context) {
    // An unreadable profile ends the command with BadInput and the file's own error text, before
    // anything else is checked.
    QFile file(profileFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return context.fail(ExitStatus::BadInput, "cannot read the profile " +
                                                      profileFile.toStdString() + ": " +
                                                      file.errorString().toStdString());
    }
    StationPlan plan;
    // The same bytes are parsed and hashed, so the records' profile hash is taken of exactly what
    // was read.
    const QByteArray content = file.readAll();
    auto profile = readProfile(content, profileFile);
    if (const Failure* f = failureIn(profile)) return context.fail(*f);
    plan.profile = std::get<Profile>(std::move(profile));
    for (const std::string& w : plan.profile.warnings) context.say(w);
    if (auto refused = refusedOnRawPorts(station.ports, plan.profile))
        return context.fail(*refused);
    // Only the file name, without its directory, becomes the profile's name in the records.
    plan.profileName = QFileInfo(profileFile).fileName();
    plan.profileHash = records::profileHash(content);
    // The qualified call reaches the free stationName function; the member of the same name is the
    // --station-name text passed to it.
    plan.stationName = zarvel::cli::stationName(stationName);
    auto where = databaseLocation(database);
    if (const Failure* f = failureIn(where)) return context.fail(*f);
    plan.location = std::get<records::DatabaseLocation>(where);
    // Checked here, before any port is opened; each port's thread opens its own connection.
    const auto reachable = context.reachRecords(plan.location);
    if (const Failure* f = failureIn(reachable)) return context.fail(*f);
    return runStation(station, context.env, plan, &context.log);
}

}  // namespace zarvel::cli
