/*
 * Parses and runs get, set, dump, apply, reset-comm and restart, the commands that talk to modules
 * over serial ports. Each take function checks its arguments and options into a command object.
 * ModuleCommand::run is the shared driver: it calls prepare and opens the trace file and database
 * before anything is sent, then runs onePort for every -p port concurrently. It then prints the
 * reports in port order, appends trace rows, records one attempt per report and combines the
 * statuses. Subclasses supply onModule and may override print, prepare and profileName;
 * fileWriteFailed_ is set by any failed file write and turned into a Failed status at the end.
 */
#include "cli/commands/ModuleCommands.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

#include "cli/CommandContext.h"
#include "cli/Concurrently.h"
#include "cli/DatabaseAccess.h"
#include "cli/LinkSettings.h"
#include "cli/ModuleActions.h"
#include "cli/ModuleLink.h"
#include "cli/SerialLine.h"
#include "cli/TraceFile.h"
#include "cli/commands/SharedOptions.h"
#include "platform/DeviceIdentity.h"
#include "platform/SerialLibrary.h"
#include "platform/TickSource.h"

namespace zarvel::cli {

namespace {

// nonEmpty refuses an empty --record value, so an empty traceFile always means no --record was
// given.
QString fileName(const QString& text) { return nonEmpty(text, "--record", "a file name"); }

constinit const Switch kNoVerify{{"", "no-verify", "", "do not read back"}};
constinit const Option<QString> kRecord{
    {"", "record", "FILE.csv",
     "with set, apply and reset-comm: append one row per module (UTC\n"
     "time, port, random ID, every setting after the write, result)"},
    fileName};

// An absent --record or --db gives an empty string, which run treats as no trace file or no
// database.
Recording recordingIn(const OptionValues& given) {
    return {kRecord.in(given).value_or(QString()), kDatabaseOption.in(given).value_or(QString())};
}

const module::Setting& settingNamed(const QString& name) {
    // An unknown name is refused with every known setting's name listed, joined by ", ".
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

SettingValue assignment(const QString& text) {
    // indexOf gives -1 with no '=' and 0 when the text starts with it; both are refused. For "x="
    // equals is 1, and the empty value is left to parseValue to judge.
    const qsizetype equals = text.indexOf('=');
    if (equals <= 0) refuse(QStringLiteral("set: '%1' is not SETTING=VALUE").arg(text));
    const module::Setting& setting = settingNamed(text.left(equals));
    std::string error;
    // parseValue reports a bad value through error, which is refused as its message stands.
    const auto raw = module::parseValue(setting, text.mid(equals + 1).toStdString(), &error);
    if (!raw) refuse(QString::fromStdString(error));
    return {&setting, *raw};
}

std::unique_ptr<CliCommand> takeGet(const CommandInput& input) {
    auto command = std::make_unique<GetCommand>();
    // Repeated names are dropped but the first order is kept, so "get a b a" reads a then b. With
    // no names, settings stays empty.
    for (const QString& name : input.arguments) {
        const module::Setting* s = &settingNamed(name);
        if (std::find(command->settings.begin(), command->settings.end(), s) ==
            command->settings.end()) {
            command->settings.push_back(s);
        }
    }
    return command;
}

std::unique_ptr<CliCommand> takeSet(const CommandInput& input) {
    auto command = std::make_unique<SetCommand>();
    command->recording = recordingIn(input.options);
    command->verify = !kNoVerify.in(input.options);
    for (const QString& a : input.arguments) {
        // Every assignment is parsed and checked here, so one bad value refuses the command before
        // anything is sent.
        const SettingValue next = assignment(a);
        // Read back after all writes, an earlier value of the same setting could never match.
        for (const SettingValue& earlier : command->assignments) {
            // Duplicates are found by comparing the Setting pointers settingNamed returned; the
            // message names the setting as the user typed it, the text before '='.
            if (earlier.setting == next.setting) {
                refuse(QStringLiteral("set: %1 is given twice").arg(a.left(a.indexOf('='))));
            }
        }
        command->assignments.push_back(next);
    }
    return command;
}

std::unique_ptr<CliCommand> takeDump(const CommandInput& input) {
    auto command = std::make_unique<DumpCommand>();
    // FILE is optional; without it, file stays empty and the profile goes to standard output.
    if (!input.arguments.isEmpty()) command->file = input.arguments.front();
    // One file holds one module's profile, so FILE with several -p ports is refused.
    if (!command->file.isEmpty() && input.global.ports.size() > 1) {
        refuse(
            QStringLiteral("dump FILE takes one port; without FILE it writes one line per module"));
    }
    return command;
}

std::unique_ptr<CliCommand> takeApply(const CommandInput& input) {
    auto command = std::make_unique<ApplyCommand>();
    command->recording = recordingIn(input.options);
    command->verify = !kNoVerify.in(input.options);
    // The row allows exactly one argument, so front() is expected to exist.
    command->file = input.arguments.front();
    return command;
}

std::unique_ptr<CliCommand> takeResetComm(const CommandInput& input) {
    auto command = std::make_unique<ResetCommCommand>();
    command->recording = recordingIn(input.options);
    return command;
}

std::unique_ptr<CliCommand> takeRestart(const CommandInput&) {
    return std::make_unique<RestartCommand>();
}

QString resetCommHelp() {
    // Built at call time from the factory rate, framing and line.
    return QStringLiteral(
               "return the module's serial side to %1 baud %2 (confirmed by the\n"
               "module's echo); talk to it at %3 afterwards")
        .arg(module::kFactoryRate)
        .arg(QString::fromStdString(kFactoryFraming.text()),
             QString::fromStdString(kFactoryLine.text()));
}

}  // namespace

const CommandRow& getCommandRow() {
    static const CommandRow row{"get",
                                "[SETTING]...",
                                0,
                                kUnboundedArguments,
                                {},
                                {},
                                PortUse::Required,
                                "read the named settings (all when none is named) and print them",
                                nullptr,
                                takeGet};
    return row;
}

const CommandRow& setCommandRow() {
    static const CommandRow row{"set",
                                "SETTING=VALUE...",
                                1,
                                kUnboundedArguments,
                                {&kNoVerify.row(), &kRecord.row(), &kDatabaseOption.row()},
                                {},
                                PortUse::Required,
                                "check every value, write them in the order given, then read each\n"
                                "back and compare (exit status 6 on a difference)",
                                nullptr,
                                takeSet};
    return row;
}

const CommandRow& dumpCommandRow() {
    static const CommandRow row{
        "dump",
        "[FILE]",
        0,
        1,
        {},
        {},
        PortUse::Required,
        "write all settings as a profile (the JSON of get --json) to FILE,\n"
        "or to standard output",
        nullptr,
        takeDump};
    return row;
}

const CommandRow& applyCommandRow() {
    static const CommandRow row{
        "apply",
        "FILE",
        1,
        1,
        {&kNoVerify.row(), &kRecord.row(), &kDatabaseOption.row()},
        {},
        PortUse::Required,
        "read a profile (what dump writes, or a plain JSON object of\n"
        "settings; random-id is ignored), check all of it, write only the\n"
        "settings that differ from the module's, verify them and report what\n"
        "changed. Nothing is sent when the profile has a fault.",
        nullptr,
        takeApply};
    return row;
}

const CommandRow& resetCommCommandRow() {
    static const CommandRow row{"reset-comm",
                                "",
                                0,
                                0,
                                {&kRecord.row(), &kDatabaseOption.row()},
                                {},
                                PortUse::Required,
                                "",
                                resetCommHelp,
                                takeResetComm};
    return row;
}

const CommandRow& restartCommandRow() {
    static const CommandRow row{"restart",
                                "",
                                0,
                                0,
                                {},
                                {&kRecord.row()},
                                PortUse::Required,
                                "restart the module; serial settings written earlier take effect",
                                nullptr,
                                takeRestart};
    return row;
}

int ModuleCommand::run(CommandContext& context) {
    const GlobalOptions& global = context.global;
    // prepare runs first; for apply it reads and checks the profile, so a faulty profile fails
    // before any port is opened.
    if (auto f = prepare(context)) return context.fail(*f);
    QFile trace(recording.traceFile);
    // The trace file is opened for appending before anything is sent, so an unwritable file fails
    // as BadInput while no module has been touched.
    if (!recording.traceFile.isEmpty() && !trace.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return context.fail(ExitStatus::BadInput,
                            "cannot write the record file " + recording.traceFile.toStdString());
    }
    // With --db the database is reached, and checked, before anything is sent.
    std::unique_ptr<records::RecordsDatabase> db;
    // The database is opened only when --db was given.
    if (!recording.database.isEmpty()) {
        auto opened = context.reachRecords(recording.database);
        if (const Failure* f = failureIn(opened)) return context.fail(*f);
        db = std::get<std::unique_ptr<records::RecordsDatabase>>(std::move(opened));
    }

    // Sized per port before the workers start, so each worker writes only its own index.
    std::vector<ModuleReport> reports(global.ports.size());
    std::vector<qint64> durations(global.ports.size());
    forEachConcurrently(global.ports.size(), [&](std::size_t i) {
        const auto library = context.env.makeLibrary();
        // Tick counts are unsigned 32-bit, so the subtraction survives a wrap: a start of
        // 4294967290 and an end of 10 give 16.
        const std::uint32_t start = context.env.ticks->GetTickCount();
        reports[i] = onePort(global.ports[i], *library, context);
        durations[i] = qint64(context.env.ticks->GetTickCount() - start);
    });

    std::vector<ExitStatus> statuses;
    // Reports are printed in port order once every port has finished, not as each one finishes.
    for (const ModuleReport& r : reports) {
        print(r, context);
        statuses.push_back(r.status());
    }
    // All rows are written at once after printing; a failed write is reported but does not stop
    // the database records.
    if (trace.isOpen() && !writeTrace(trace, reports)) {
        fileWriteFailed_ = true;
        context.say("cannot write the record file " + recording.traceFile.toStdString());
    }
    if (db) {
        // Station, profile name and hash are computed once and shared by every attempt row.
        const QString station = stationName(QString());
        const QString profile = profileName();
        const QString hash = records::profileHash(profileContent());
        for (std::size_t i = 0; i < reports.size(); ++i) {
            // Attempts are recorded in port order; the first failure is reported and recording
            // stops, and RecordsFailed is placed first in the list handed to combinedStatus.
            const records::MaybeFailure why =
                db->record(attemptOf(reports[i], durations[i], station, profile, hash));
            if (!why) continue;
            context.say(recordsFailure(*why).message);
            statuses.insert(statuses.begin(), ExitStatus::RecordsFailed);
            break;
        }
    }
    // Interruption overrides every other status.
    if (context.interrupted()) return exitCode(ExitStatus::Interrupted);
    // A failed trace or dump write adds Failed, even when every module succeeded.
    if (fileWriteFailed_) statuses.push_back(ExitStatus::Failed);
    return exitCode(combinedStatus(statuses));
}

ModuleReport ModuleCommand::onePort(const PortTarget& port, SerialLibrary& library,
                                    CommandContext& context) {
    const GlobalOptions& global = context.global;
    // The report is made before opening, so a port that fails to open still yields a report naming
    // the port and line.
    ModuleReport report = reportFor(port, global.baud, global.framing, global.station);
    ModuleLink link(library, *context.env.ticks, port, linkSettings(global, port), &context.log);
    // link.open returns the failure, if any; it is stored in the report and onModule is skipped.
    if ((report.failure = link.open(global.baud, global.framing))) return report;
    onModule(link, report, context);
    // The values for the trace and database are read only when one of them was asked for and the
    // run was not interrupted, even after onModule recorded a failure.
    if (!recording.any() || context.interrupted()) return report;
    readForRecord(link, report);
    return report;
}

void ModuleCommand::print(const ModuleReport& report, CommandContext& context) {
    // Warnings and any failure go through say before the module's output.
    for (const std::string& w : valueWarnings(report)) context.say("warning: " + w);
    if (report.failure) context.say(report.failure->message);
    if (context.global.json) {
        context.out() << jsonLine(moduleJson(report)) << '\n';
    } else {
        context.out() << moduleText(report);
    }
}

// The production line's trace: a row that did not reach the file must not pass unnoticed.
bool ModuleCommand::writeTrace(QFile& trace, const std::vector<ModuleReport>& reports) const {
    std::string text;
    // The header is written only into an empty file, so appending to an existing trace adds rows
    // alone.
    if (trace.size() == 0) text = traceHeader() + "\n";
    // Every row of one run carries the same UTC time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const ModuleReport& r : reports) text += traceRow(now, r) + "\n";
    const QByteArray bytes = QByteArray::fromStdString(text);
    // Success needs every byte written and the flush to succeed; a short write counts as failure.
    return trace.write(bytes) == bytes.size() && trace.flush();
}

void GetCommand::onModule(ModuleLink& link, ModuleReport& report, CommandContext&) {
    readSettings(link, settings, report);
}

void SetCommand::onModule(ModuleLink& link, ModuleReport& report, CommandContext&) {
    setSettings(link, assignments, verify, report);
}

QString SetCommand::profileName() const {
    // The name is "set" followed by each assignment in the given order, with values rendered by
    // valueText, or "?" when a value cannot be rendered.
    QStringList words{QStringLiteral("set")};
    for (const SettingValue& a : assignments) {
        words << QString::fromUtf8(a.setting->name.data(), qsizetype(a.setting->name.size())) +
                     QLatin1Char('=') +
                     QString::fromStdString(module::valueText(*a.setting, a.raw).value_or("?"));
    }
    return words.join(QLatin1Char(' '));
}

void DumpCommand::onModule(ModuleLink& link, ModuleReport& report, CommandContext&) {
    // An empty list reads every setting, which a profile needs.
    readSettings(link, {}, report);
}

void DumpCommand::print(const ModuleReport& report, CommandContext& context) {
    for (const std::string& w : valueWarnings(report)) context.say("warning: " + w);
    if (report.failure) context.say(report.failure->message);
    // The profile is always JSON, whether or not --json was given.
    const std::string line = jsonLine(moduleJson(report));
    if (file.isEmpty()) {
        context.out() << line << '\n';
        return;
    }
    // A module that failed writes nothing to FILE, after its failure has been said.
    if (report.failure) return;
    // Replaced whole or not at all: a failed write leaves the earlier profile as it was.
    QSaveFile saved(file);
    // Open, write and commit must all succeed; any failure leaves the earlier file and sets
    // fileWriteFailed_.
    if (!saved.open(QIODevice::WriteOnly) ||
        saved.write(QByteArray::fromStdString(line + "\n")) < 0 || !saved.commit()) {
        fileWriteFailed_ = true;
        context.say("cannot write " + file.toStdString());
    }
}

MaybeFailure ApplyCommand::prepare(CommandContext& context) {
    // The profile is read and checked before any port is opened; a fault returns here and nothing
    // is sent.
    auto read = readProfileFile(file);
    if (const Failure* f = failureIn(read)) return *f;
    profile_ = std::get<Profile>(std::move(read));
    QFile content(file);
    // The raw file bytes are kept in content_; if the file cannot be reopened, content_ stays
    // empty and no error is reported.
    if (content.open(QIODevice::ReadOnly)) content_ = content.readAll();
    for (const std::string& w : profile_.warnings) context.say(w);
    return std::nullopt;
}

void ApplyCommand::onModule(ModuleLink& link, ModuleReport& report, CommandContext&) {
    applyProfile(link, profile_, verify, report);
}

// The profile name is the file's name without its directory.
QString ApplyCommand::profileName() const { return QFileInfo(file).fileName(); }

// After the reset the module talks at the factory line: the record is read there.
void ResetCommCommand::onModule(ModuleLink& link, ModuleReport& report, CommandContext& context) {
    resetCommunication(link, report);
    // The line is reopened only when a record will be read, the run was not interrupted and the
    // reset succeeded.
    if (!recording.any() || context.interrupted() || report.failure) return;
    // The reply timeout is recomputed for the factory line, since the module's rate has changed.
    link.setTimeout(replyTimeoutMs(context.global, link.port(), kFactoryLine));
    // A failure to reopen at the factory line becomes the report's failure.
    if (auto f = link.open(kFactoryLine.baud, kFactoryLine.framing)) report.failure = f;
}

void RestartCommand::onModule(ModuleLink& link, ModuleReport& report, CommandContext&) {
    restartModule(link, report);
}

}  // namespace zarvel::cli
