/*
 * Runs one command line. runCli parses the arguments, answers --help or --version at once, and
 * otherwise hands the options to Run. Run opens the --log traffic log first and then dispatches on
 * the command. The find, ports --probe and per-module commands give each port its own thread and
 * its own serial library; each thread writes only its own slot of a result vector. Output is
 * printed only after every thread has finished, in the order of the targets. The per-module
 * commands can also append rows to a --record file and record each attempt in a --db database; the
 * database is reached before anything is sent.
 */
#include "cli/CliProgram.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSysInfo>
#include <thread>
#include <variant>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/Concurrently.h"
#include "cli/FindSweep.h"
#include "cli/History.h"
#include "cli/LinkSettings.h"
#include "cli/ModuleCommands.h"
#include "cli/PortList.h"
#include "cli/PortsFolderChange.h"
#include "cli/Profile.h"
#include "cli/ProgressLine.h"
#include "cli/Provision.h"
#include "cli/RecordFile.h"
#include "cli/Records.h"
#include "cli/TrafficLog.h"
#include "cli/WindowChoice.h"
#include "platform/DeviceIdentity.h"
#include "platform/SerialLibrary.h"
#include "platform/TickSource.h"
#include "serial/cComm.h"

#ifndef ZARVEL_VERSION
#define ZARVEL_VERSION "unknown"
#endif

namespace zarvel::cli {

namespace {

// Starts every message written to standard error, which keeps those lines apart from the results
// on standard output.
constexpr char kPrefix[] = "zarvel-cli: ";

// With no station name given, the machine's host name is used, both in provision's plan and in
// each recorded attempt.
QString stationName(const CliOptions& o) {
    return o.stationName.isEmpty() ? QSysInfo::machineHostName() : o.stationName;
}

// Keeps references to the options and the environment, so both must outlive it; runCli builds it
// as a temporary that lasts through execute.
class Run {
public:
    Run(const CliOptions& options, const CliEnvironment& env) : o_(options), env_(env) {}

    int execute() {
        // The log is opened before any command runs, so an unwritable --log path ends the run as
        // BadInput before a port is touched. With no --log, log_ stays unopened, and its address
        // is still passed to every link.
        if (!o_.logFile.isEmpty() && !log_.open(o_.logFile.toStdString())) {
            return fail(ExitStatus::BadInput,
                        "cannot write the log file " + o_.logFile.toStdString());
        }
        switch (o_.command) {
            case Command::Ports:
                return ports();
            case Command::Find:
                return find();
            case Command::Assign:
                // A given address takes the assign-address path; otherwise the entry is pointed at
                // the given device, with --force passed to either.
                return folderChange(
                    o_.assignedAddress ? assignAddress(o_.folderPort, *o_.assignedAddress, o_.force)
                                       : assignPort(o_.folderPort, o_.assignedDevice, o_.force));
            case Command::Unassign:
                return folderChange(unassignPort(o_.folderPort));
            case Command::Provision:
                return provision();
            case Command::History:
                return history();
            case Command::Get:
            case Command::Set:
            case Command::Dump:
            case Command::Apply:
            case Command::ResetComm:
            case Command::Restart:
                return modules();
        }
        // Reached only if o_.command holds a value that no case names.
        return exitCode(ExitStatus::Failed);
    }

private:
    std::ostream& out() { return *env_.out; }
    std::ostream& err() { return *env_.err; }
    // False when the environment has no interrupt flag; each call loads the shared atomic afresh,
    // so every thread sees a Ctrl+C at its next check.
    bool interrupted() const { return env_.interrupted && env_.interrupted->load(); }

    int fail(ExitStatus status, const std::string& message) {
        err() << kPrefix << message << '\n';
        return exitCode(status);
    }

    int ports() {
        const auto library = env_.makeLibrary();
        auto entries = listPorts(*library);
        // An empty list is reported but is not a failure; the command still ends with Ok.
        if (entries.empty()) err() << kPrefix << "no serial ports found\n";
        if (o_.probe) probe(entries);
        // Checked after the probes, so an interrupted run prints no listing at all, not even a
        // partial one.
        if (interrupted()) return exitCode(ExitStatus::Interrupted);
        for (const PortEntry& port : entries) {
            out() << (o_.json ? jsonLine(portJson(port)) : portText(port)) << '\n';
        }
        return exitCode(ExitStatus::Ok);
    }

    // Every network entry at once, each on a library of its own.
    void probe(std::vector<PortEntry>& entries) {
        const auto& make = env_.makeProbeLibrary ? env_.makeProbeLibrary : env_.makeLibrary;
        std::vector<PortEntry*> network;
        for (PortEntry& entry : entries) {
            if (entry.address) network.push_back(&entry);
        }
        // Each thread writes only the entry it was given a pointer to. The pointers stay valid
        // because entries is not resized while the threads run.
        forEachConcurrently(network.size(),
                            [&](std::size_t i) { probeNetworkPort(*network[i], *make()); });
    }

    int folderChange(const OrFailure<PortsFolderChange>& result) {
        // A failure goes to standard error with its own status, and nothing is printed on standard
        // output.
        if (const Failure* failure = failureIn(result)) {
            return fail(failure->status, failure->message);
        }
        const auto& change = std::get<PortsFolderChange>(result);
        out() << (o_.json ? jsonLine(changeJson(change)) : changeText(change)) << '\n';
        return exitCode(ExitStatus::Ok);
    }

    // The -p ports, or every port that opens now, in number order.
    std::vector<PortTarget> findTargets() {
        // Ports given with -p are used as given; the listing below runs only without -p.
        if (!o_.ports.empty()) return o_.ports;
        const auto library = env_.makeLibrary();
        std::vector<std::int32_t> numbers;
        cComm lister(*library, *env_.ticks);
        // GetComPortList fills numbers and returns how many it found, and only that many are
        // turned into targets.
        const int count = lister.GetComPortList(numbers);
        std::vector<PortTarget> targets;
        for (int i = 0; i < count; ++i) targets.push_back(comTarget(numbers[std::size_t(i)]));
        return targets;
    }

    int find() {
        const std::vector<PortTarget> targets = findTargets();
        // This can only happen without -p, when the listing found no port that opens.
        if (targets.empty())
            return fail(ExitStatus::NoReply, "no port can be opened: nothing to search");
        // One slot per target, written only by that target's thread, so the results can be read
        // afterwards in target order without locking.
        std::vector<SweepResult> results(targets.size());
        {
            ProgressLine progress(err(), env_.errIsTerminal, targets.size());
            forEachConcurrently(targets.size(), [&](std::size_t i) {
                const auto library = env_.makeLibrary();
                ModuleLink link(*library, *env_.ticks, targets[i], linkSettings(o_, targets[i]),
                                &log_);
                results[i] = sweepPort(
                    link, sweepPlanFor(o_, targets[i]), [&](int baud, const Framing& framing) {
                        progress.set(
                            i, targets[i].name + " " + std::to_string(baud) + " " + framing.text());
                    });
                // Clears this port's slot once its sweep is over, whether or not a module was
                // found.
                progress.set(i, {});
            });
        }
        sayProbedOnce(targets);
        std::vector<const FoundModule*> found;
        std::optional<ExitStatus> firstFailure;
        for (const SweepResult& r : results) {
            for (const std::string& w : r.warnings) err() << kPrefix << w << '\n';
            if (r.failure) {
                err() << kPrefix << r.failure->message << '\n';
                // Only the first failure in target order keeps its status; it decides the exit
                // code when no module answered on the -p ports.
                if (!firstFailure) firstFailure = r.failure->status;
            }
            if (!r.found) continue;
            found.push_back(&*r.found);
            out() << (o_.json ? jsonLine(foundJson(*r.found)) : foundText(*r.found)) << '\n';
        }
        if (interrupted()) return exitCode(ExitStatus::Interrupted);
        if (found.empty()) {
            err() << kPrefix << "no module answered\n";
            // Without -p every openable port was searched, so silence is plain NoReply. With -p,
            // the first port's own failure status is returned, for example a port that could not
            // be opened.
            return exitCode(o_.ports.empty() ? ExitStatus::NoReply
                                             : firstFailure.value_or(ExitStatus::NoReply));
        }
        // save runs only after at least one module has answered, and save itself stores nothing
        // unless exactly one did.
        if (o_.save) save(found);
        return exitCode(ExitStatus::Ok);
    }

    void sayProbedOnce(const std::vector<PortTarget>& targets) {
        for (const PortTarget& target : targets) {
            // Only raw TCP targets get the note, because their sweep uses only the one line given.
            if (!target.isRawNetwork()) continue;
            err() << kPrefix << target.nameAndDevice() << ": probed once, at " << o_.baud << " "
                  << o_.framing.text()
                  << ": a raw TCP server's line rate cannot be changed from here (-b, --parity "
                     "and --stop-bits say what it is)\n";
        }
    }

    void save(const std::vector<const FoundModule*>& found) {
        // With two or more answers nothing is stored and find still ends with Ok; the message asks
        // for -p to narrow the search.
        if (found.size() != 1) {
            err() << kPrefix << "not saved: " << found.size()
                  << " modules answered; --save stores one, name its port with -p\n";
            return;
        }
        const auto library = env_.makeLibrary();
        // The outcome, success or not, is only reported; it does not change find's exit status.
        err() << kPrefix << saveForWindow(*found.front(), *library, *env_.ticks).message << '\n';
    }

    // get, set, dump, apply, reset-comm, restart: one thread per port.
    int modules() {
        Profile profile;
        // The profile is read and checked before any port is opened; a bad profile ends the
        // command with its own Failure.
        if (o_.command == Command::Apply) {
            auto read = readProfileFile(o_.file);
            if (const Failure* f = failureIn(read)) return fail(f->status, f->message);
            profile = std::get<Profile>(std::move(read));
            QFile content(o_.file);
            // The file's raw bytes are read a second time here to be hashed for the records; for
            // the other commands the command's text is hashed instead.
            if (content.open(QIODevice::ReadOnly)) profileContent_ = content.readAll();
        } else {
            profileContent_ = commandProfileName().toUtf8();
        }
        // Profile warnings are printed once for the whole run, not once per port.
        for (const std::string& w : profile.warnings) err() << kPrefix << w << '\n';
        QFile record(o_.recordFile);
        // Opened for append before any port is opened, so an unwritable record file ends the run
        // as BadInput with nothing sent.
        if (!o_.recordFile.isEmpty() && !record.open(QIODevice::WriteOnly | QIODevice::Append)) {
            return fail(ExitStatus::BadInput,
                        "cannot write the record file " + o_.recordFile.toStdString());
        }
        // With --db the database is reached, and checked, before anything is sent.
        std::unique_ptr<records::RecordsDatabase> db;
        records::DatabaseLocation location;
        if (!o_.database.isEmpty()) {
            auto where = databaseLocation(o_.database);
            if (const Failure* f = failureIn(where)) return fail(f->status, f->message);
            location = std::get<records::DatabaseLocation>(where);
            auto opened = reachRecords(location);
            if (const Failure* f = failureIn(opened)) return fail(f->status, f->message);
            db = std::get<std::unique_ptr<records::RecordsDatabase>>(std::move(opened));
        }

        // reports and durations are indexed like o_.ports, and each thread writes only its own
        // index.
        std::vector<ModuleReport> reports(o_.ports.size());
        std::vector<qint64> durations(o_.ports.size());
        forEachConcurrently(o_.ports.size(), [&](std::size_t i) {
            const auto library = env_.makeLibrary();
            const std::uint32_t start = env_.ticks->GetTickCount();
            reports[i] = onePort(o_.ports[i], *library, profile);
            // The measured time covers opening the port, the command and the read for the record,
            // all on this port's thread.
            durations[i] = qint64(env_.ticks->GetTickCount() - start);
        });

        std::vector<ExitStatus> statuses;
        // Printed in the order the ports were given, after every thread has finished.
        for (const ModuleReport& r : reports) {
            print(r);
            statuses.push_back(r.status());
        }
        // A row is written for every report, failed ones included; a failed write marks the run
        // Failed but still goes on to the database step.
        if (record.isOpen() && !writeRecord(record, reports)) {
            fileWriteFailed_ = true;
            err() << kPrefix << "cannot write the record file " << o_.recordFile.toStdString()
                  << '\n';
        }
        if (db) {
            // Stops at the first attempt the database refuses, so later reports are not recorded.
            // RecordsFailed goes to the front of statuses, ahead of every port's own status.
            for (std::size_t i = 0; i < reports.size(); ++i) {
                const records::MaybeFailure why = db->record(attemptOf(reports[i], durations[i]));
                if (!why) continue;
                err() << kPrefix << recordsFailure(*why).message << '\n';
                statuses.insert(statuses.begin(), ExitStatus::RecordsFailed);
                break;
            }
        }
        // An interrupt outranks every other status, but the record rows and database attempts
        // above are written first.
        if (interrupted()) return exitCode(ExitStatus::Interrupted);
        if (fileWriteFailed_) statuses.push_back(ExitStatus::Failed);
        return exitCode(combinedStatus(statuses));
    }

    // True when --record or --db was given; it decides whether each port is read again after its
    // command.
    bool recording() const { return !o_.recordFile.isEmpty() || !o_.database.isEmpty(); }

    // The records opened and checked. A failure met after Ctrl+C (often the end of a wait on a
    // locked database, which the interrupt cannot cut short) ends the run as interrupted.
    OrFailure<std::unique_ptr<records::RecordsDatabase>> reachRecords(
        const records::DatabaseLocation& location) const {
        auto opened = openRecords(location);
        if (const Failure* f = failureIn(opened); f && interrupted()) {
            return Failure{ExitStatus::Interrupted, f->message};
        }
        return opened;
    }

    // What set, apply and reset-comm keep in the records: the command's "profile" is the profile
    // file (apply) or the command itself ("set frame-id=9", "reset-comm"), hashed the same way.
    records::Attempt attemptOf(const ModuleReport& report, qint64 durationMs) const {
        records::Attempt a;
        a.time = QDateTime::currentDateTimeUtc();
        a.station = stationName(o_);
        a.port = QString::fromStdString(report.port.name);
        a.adapter = QString::fromStdString(adapterIdentity(report.port.device));
        a.randomId = randomIdIn(report.recorded);
        a.profile = commandProfileName();
        a.profileHash = records::profileHash(profileContent_);
        // after is left unset when report.recorded is empty.
        if (!report.recorded.empty()) a.after = settingsObject(report.recorded);
        a.durationMs = durationMs;
        a.result = records::AttemptResult::Ok;
        // An Interrupted failure is recorded as Interrupted and every other failure as Failed,
        // each with its message as the reason.
        if (report.failure) {
            a.result = report.failure->status == ExitStatus::Interrupted
                           ? records::AttemptResult::Interrupted
                           : records::AttemptResult::Failed;
            a.reason = QString::fromStdString(report.failure->message);
        }
        return a;
    }

    QString commandProfileName() const {
        switch (o_.command) {
            case Command::Apply:
                // Only the file name, without its directory: apply of /x/line.json gives
                // line.json.
                return QFileInfo(o_.file).fileName();
            case Command::Set: {
                QStringList words{QStringLiteral("set")};
                for (const Assignment& a : o_.assignments) {
                    // Each assignment becomes name=value, the value in the text valueText gives
                    // for the raw number, or ? when it gives none.
                    words << QString::fromUtf8(a.setting->name.data(),
                                               qsizetype(a.setting->name.size())) +
                                 QLatin1Char('=') +
                                 QString::fromStdString(
                                     module::valueText(*a.setting, a.raw).value_or("?"));
                }
                return words.join(QLatin1Char(' '));
            }
            // Any command other than apply and set gets this name.
            default:
                return QStringLiteral("reset-comm");
        }
    }

    // provision: the profile checked whole and the records reached before any port is opened.
    int provision() {
        QFile file(o_.file);
        // The file is read here once, so the bytes hashed for the records are exactly the bytes
        // parsed.
        if (!file.open(QIODevice::ReadOnly)) {
            return fail(ExitStatus::BadInput, "cannot read the profile " + o_.file.toStdString() +
                                                  ": " + file.errorString().toStdString());
        }
        StationPlan plan;
        const QByteArray content = file.readAll();
        auto profile = readProfile(content, o_.file);
        if (const Failure* f = failureIn(profile)) return fail(f->status, f->message);
        plan.profile = std::get<Profile>(std::move(profile));
        for (const std::string& w : plan.profile.warnings) err() << kPrefix << w << '\n';
        // A refusal that depends on which -p ports are raw network ports ends the run here, before
        // the database is looked at.
        if (auto refused = refusedOnRawPorts(o_.ports, plan.profile))
            return fail(refused->status, refused->message);
        plan.profileName = QFileInfo(o_.file).fileName();
        plan.profileHash = records::profileHash(content);
        plan.stationName = stationName(o_);
        auto where = databaseLocation(o_.database);
        if (const Failure* f = failureIn(where)) return fail(f->status, f->message);
        plan.location = std::get<records::DatabaseLocation>(where);
        // Checked here, before any port is opened; each port's thread opens its own connection.
        const auto reachable = reachRecords(plan.location);
        if (const Failure* f = failureIn(reachable)) return fail(f->status, f->message);
        // runStation takes over the ports, the records and the exit code from here on.
        return runStation(o_, env_, plan, &log_);
    }

    int history() {
        auto where = databaseLocation(o_.database);
        if (const Failure* f = failureIn(where)) return fail(f->status, f->message);
        // history opens no port; it only needs the database.
        auto opened = reachRecords(std::get<records::DatabaseLocation>(where));
        if (const Failure* f = failureIn(opened)) return fail(f->status, f->message);
        const auto& db = std::get<std::unique_ptr<records::RecordsDatabase>>(opened);
        if (auto f = printHistory(o_, *db, out())) return fail(f->status, f->message);
        return exitCode(ExitStatus::Ok);
    }

    ModuleReport onePort(const PortTarget& port, SerialLibrary& library, const Profile& profile) {
        // The report starts out holding the port and the line it is opened at, so an open failure
        // still prints and records which port it was.
        ModuleReport report = reportFor(port, o_.baud, o_.framing, o_.station);
        ModuleLink link(library, *env_.ticks, port, linkSettings(o_, port), &log_);
        // Assigns and tests in one step: an open failure goes into the report and nothing is sent.
        if ((report.failure = link.open(o_.baud, o_.framing))) return report;
        const bool verify = !o_.noVerify;
        switch (o_.command) {
            case Command::Get:
                readSettings(link, o_.getSettings, report);
                break;
            case Command::Dump:
                readSettings(link, {}, report);
                break;
            case Command::Set:
                setSettings(link, o_.assignments, verify, report);
                break;
            case Command::Apply:
                applyProfile(link, profile, verify, report);
                break;
            case Command::ResetComm:
                resetComm(link, report);
                break;
            case Command::Restart:
                restartModule(link, report);
                break;
            case Command::Ports:
            case Command::Find:
            case Command::Assign:
            case Command::Unassign:
            case Command::Provision:
            case Command::History:
                break;  // not run per port
        }
        // The record is read even when the command itself failed after the port opened, but not
        // once an interrupt has been seen.
        if (!recording() || interrupted()) return report;
        readForRecord(link, report);
        return report;
    }

    // After the reset the module talks at the factory line: the record is read there.
    void resetComm(ModuleLink& link, ModuleReport& report) {
        resetCommunication(link, report);
        if (!recording() || interrupted() || report.failure) return;
        // The timeout is switched to the factory line's before reopening, since the default reply
        // time depends on the rate and framing.
        link.setTimeout(replyTimeoutMs(o_, link.port(), kFactoryLine));
        // A failed reopen becomes the report's failure; there was none before, as checked above.
        if (auto f = link.open(kFactoryLine.baud, kFactoryLine.framing)) report.failure = f;
    }

    void print(const ModuleReport& report) {
        // Value warnings go to standard error ahead of the module's failure message and its
        // result.
        for (const std::string& w : valueWarnings(report))
            err() << kPrefix << "warning: " << w << '\n';
        if (report.failure) err() << kPrefix << report.failure->message << '\n';
        const std::string line = jsonLine(moduleJson(report));
        // With dump FILE, only a successful report reaches the file and nothing goes to standard
        // output; a failed one leaves the file as it was.
        if (o_.command == Command::Dump && !o_.file.isEmpty()) {
            if (!report.failure) writeProfile(line);
            return;
        }
        // dump always prints the JSON line, with or without --json.
        if (o_.json || o_.command == Command::Dump) {
            out() << line << '\n';
        } else {
            out() << moduleText(report);
        }
    }

    void writeProfile(const std::string& line) {
        // Replaced whole or not at all: a failed write leaves the earlier profile as it was.
        QSaveFile file(o_.file);
        // A failure in the open, the write or the commit marks the run as failed without stopping
        // the other reports.
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QByteArray::fromStdString(line + "\n")) < 0 || !file.commit()) {
            fileWriteFailed_ = true;
            err() << kPrefix << "cannot write " << o_.file.toStdString() << '\n';
        }
    }

    // The production line's trace: a row that did not reach the file must not pass unnoticed.
    bool writeRecord(QFile& record, const std::vector<ModuleReport>& reports) {
        std::string text;
        // The header is written only when the file is empty, so appending to an existing record
        // adds rows only.
        if (record.size() == 0) text = recordHeader() + "\n";
        // All rows written in one run share this single time stamp.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const ModuleReport& r : reports) text += recordRow(now, r) + "\n";
        const QByteArray bytes = QByteArray::fromStdString(text);
        // A short write counts as a failure just as an error does, and the data must also flush.
        return record.write(bytes) == bytes.size() && record.flush();
    }

    const CliOptions& o_;
    const CliEnvironment& env_;
    // Shared by every port's thread through the pointer each ModuleLink gets.
    TrafficLog log_;
    // Set by writeProfile and by the record write, and read only at the end of modules, which then
    // adds Failed to the statuses.
    bool fileWriteFailed_ = false;  // the profile or the record could not be written
    QByteArray profileContent_;     // what the records' profile hash is taken of
};

}  // namespace

int runCli(const QStringList& arguments, const CliEnvironment& env) {
    auto parsed = parseCommandLine(arguments);
    if (const Failure* f = failureIn(parsed)) {
        *env.err << kPrefix << f->message << "\nTry 'zarvel-cli --help'.\n";
        return exitCode(f->status);
    }
    const CliOptions options = std::get<CliOptions>(std::move(parsed));
    // Help is checked before version, so with both only the help is printed; either one returns 0
    // without opening the log or any port.
    if (options.help) {
        *env.out << helpText().toStdString();
        return 0;
    }
    if (options.version) {
        *env.out << "zarvel-cli " << ZARVEL_VERSION << '\n';
        return 0;
    }
    return Run(options, env).execute();
}

}  // namespace zarvel::cli
