#include "cli/Station.h"

#include <QDateTime>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "cli/Concurrently.h"
#include "cli/DatabaseAccess.h"
#include "cli/FindSweep.h"
#include "cli/LinkSettings.h"
#include "cli/ModuleActions.h"
#include "cli/ModuleLink.h"
#include "cli/ProbeSchedule.h"
#include "cli/ProgramName.h"
#include "cli/StationScreen.h"
#include "module/RegisterMap.h"
#include "module/Replies.h"
#include "platform/DeviceIdentity.h"
#include "platform/DeviceWatcher.h"
#include "platform/PortPaths.h"
#include "platform/SerialLibrary.h"
#include "platform/TickSource.h"
#include "serial/LineTime.h"

namespace zarvel::cli {

namespace {

using records::Attempt;
using records::AttemptResult;

// How long a device that is back is left to settle before the port opens it again: udev's
// helpers may hold a new adapter for a moment, and a device that keeps failing is retried a few
// times a second rather than in a tight loop.
constexpr std::uint32_t kAdapterSettleMs = 250;
// A module that has not answered the probe for this long is taken as disconnected.
constexpr std::uint32_t kDisconnectedAfterMs = 1000;
// How long a restarted module may take to answer at its new settings.
constexpr std::uint32_t kRestartAnswerMs = 5000;
// Between two connects to a serial device server that cannot be reached: soon enough that a
// server back on the network is used again within a couple of seconds, seldom enough that a
// server down for a shift sees a connect every so often rather than a storm of them.
constexpr std::int32_t kReconnectPauseMs = 2000;

bool changesSerialSide(const std::vector<Change>& changes) {
    return std::any_of(changes.begin(), changes.end(),
                       [](const Change& c) { return module::isSerialSide(*c.setting); });
}

std::optional<std::uint16_t> rawOf(const std::vector<SettingValue>& values, std::uint16_t reg) {
    for (const SettingValue& v : values) {
        if (v.setting->reg == reg) return v.raw;
    }
    return std::nullopt;
}

// The line a module talks at after a restart, from its settings; empty when a PC port cannot
// make it (1.5 stop bits, a rate outside the list).
std::optional<SerialLine> lineOf(const std::vector<SettingValue>& values) {
    const auto baud = rawOf(values, module::kRegSerialBaud);
    const auto parity = rawOf(values, module::kRegSerialParity);
    const auto stop = rawOf(values, module::kRegSerialStopBits);
    if (!baud || !parity || !stop || *baud >= module::kRateList.size() || *parity > 2 ||
        *stop == 1 || *stop > 2) {
        return std::nullopt;
    }
    Framing framing;
    framing.parity = static_cast<Framing::Parity>(*parity);
    framing.stopBits = static_cast<Framing::StopBits>(*stop);  // the register order
    return SerialLine{int(module::kRateList[*baud]), framing};
}

// The path whose device a port opens: its ports-folder entry when it has one, so that an entry
// made again (a simulator started anew) is seen too. Taken when the station starts: an entry
// removed with its adapter is still the path to wait on.
std::filesystem::path watchedPath(const PortTarget& port) {
    if (!port.isComNumber()) return port.device;
    const auto entry = portsFolderEntry(port.com);
    std::error_code ec;
    if (!entry.empty() && std::filesystem::is_symlink(entry, ec)) return entry;
    return devicePathForPort(port.com);
}

std::string lineText(int baud, const Framing& framing) {
    return std::to_string(baud) + " " + framing.text();
}

bool holds(const std::vector<SerialLine>& lines, const SerialLine& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct FoundLine {
    int baud = 0;
    Framing framing;
    std::optional<std::uint16_t> randomId;
};

// What ended a port's wait for a module.
enum class WaitEnd { Found, NoModule, Stop, PortFailed };

class Station {
public:
    Station(const StationOptions& o, const CliEnvironment& env, const StationPlan& plan,
            TrafficLog* log)
        : o_(o),
          env_(env),
          plan_(plan),
          log_(log),
          screen_(*env.out, screenForm(o, env), portNames(o), !o.quiet),
          statuses_(o.ports.size(), ExitStatus::Ok),
          watchers_(o.ports.size()) {}

    int run() {
        forEachConcurrently(o_.ports.size(), [this](std::size_t i) { Port(*this, i).run(); });
        screen_.summary();
        if (stopReason_) *env_.err << kMessagePrefix << *stopReason_ << '\n';
        if (stopReason_ && !stoppedAfterInterrupt_) return exitCode(ExitStatus::RecordsFailed);
        if (interrupted()) return exitCode(ExitStatus::Interrupted);
        return exitCode(combinedStatus(statuses_));
    }

private:
    static StationScreen::Form screenForm(const StationOptions& o, const CliEnvironment& env) {
        if (o.json) return StationScreen::Form::Json;
        return env.outIsTerminal ? StationScreen::Form::Terminal : StationScreen::Form::Lines;
    }
    static std::vector<std::string> portNames(const StationOptions& o) {
        std::vector<std::string> names;
        for (const PortTarget& p : o.ports) names.push_back(p.name);
        return names;
    }

    bool interrupted() const { return env_.interrupted && env_.interrupted->load(); }
    // A message on standard error, written whole: the ports' threads share the stream.
    void say(const std::string& message) {
        const std::lock_guard lock(mutex_);
        *env_.err << (kMessagePrefix + message + "\n") << std::flush;
    }
    bool ending() const { return stopping_.load() || interrupted(); }

    // The records cannot be written: no port writes anything more to a module, an attempt under
    // way included; waits for an adapter end.
    void stop(const std::string& why) {
        {
            const std::lock_guard lock(mutex_);
            if (stopReason_) return;
            stopReason_ = why + "; the station stops: nothing more is written to any module";
            // A failure met after Ctrl+C (often the end of a wait on the database that the
            // interrupt could not cut short) ends the station as the operator asked: 130.
            stoppedAfterInterrupt_ = interrupted();
            stopping_.store(true);
        }
        for (auto& watcher : watchers_) {
            if (const auto w = std::atomic_load(&watcher)) w->cancel();
        }
    }

    // One port's shift.
    class Port {
    public:
        Port(Station& station, std::size_t index)
            : s_(station),
              i_(index),
              target_(station.o_.ports[index]),
              library_(station.env_.makeLibrary()),
              link_(*library_, *station.env_.ticks, target_, linkSettings(station.o_, target_),
                    station.log_),
              path_(watchedPath(target_)) {}

        void run() {
            auto opened = openRecords(s_.plan_.location);
            if (const Failure* f = failureIn(opened)) return s_.stop(f->message);
            db_ = std::get<std::unique_ptr<records::RecordsDatabase>>(std::move(opened));
            std::optional<FoundLine> next;  // a module the watch found in the last one's place
            while (!s_.ending()) {
                FoundLine found;
                const WaitEnd end = next ? WaitEnd::Found : waitForModule(found);
                if (next) found = *next;
                if (end != WaitEnd::Found) {
                    if (end == WaitEnd::NoModule) {
                        s_.screen_.step(i_, "no-module", "no module within --wait: the port ends");
                        s_.say(target_.name + ": no module answered within " +
                               std::to_string(*s_.o_.waitSeconds) + " s");
                        setStatus(ExitStatus::NoReply);
                    }
                    return;
                }
                if (!attempt(found) || s_.o_.once || s_.ending()) return;
                next = waitUntilDisconnected(found.randomId);
            }
        }

    private:
        std::uint32_t now() const { return s_.env_.ticks->GetTickCount(); }

        void setStatus(ExitStatus status) {
            if (s_.statuses_[i_] == ExitStatus::Ok) s_.statuses_[i_] = status;
        }

        // The station's probe at `line`: a read of the random ID, waited for as long as find waits
        // for its probe at that line.
        ProbeOutcome probe(const SerialLine& line) {
            ProbeOutcome heard = probeAt(link_, randomIdProbe(link_), line, probeMs(line));
            if (!heard.failure) inService_ = true;
            return heard;
        }
        std::uint32_t probeMs(const SerialLine& line) const {
            return std::uint32_t(sweepTimeoutMs(s_.o_.timeoutMs, line.baud, line.framing, target_,
                                                module::readAnswerLength(1)));
        }
        static std::optional<std::uint16_t> heardId(const ProbeOutcome& heard) {
            return module::answerRegister(heard.reply, 0);
        }
        std::vector<SerialLine> planned() const {
            return planLines(sweepPlanFor(s_.o_, s_.o_.search, target_));
        }

        // Probes the plan's lines, the likely ones far more often (ProbeSchedule), until a module
        // answers, --wait passes after a whole pass, or the station ends. An adapter or a server
        // that goes away is waited for.
        WaitEnd waitForModule(FoundLine& found) {
            const std::uint32_t start = now();
            const auto fresh = [this] {
                return waitingSchedule(planned(), lastLine_,
                                       [this](const SerialLine& l) { return probeMs(l); });
            };
            ProbeSchedule schedule = fresh();
            s_.screen_.step(i_, "waiting", "waiting for a module");
            while (!s_.ending()) {
                const ProbeSchedule::Step step = schedule.next(now());
                MaybeFailure failure;
                if (step.probe) {
                    ProbeOutcome heard = probe(*step.probe);
                    if (heard.answered) {
                        found = {step.probe->baud, step.probe->framing, heardId(heard)};
                        return WaitEnd::Found;
                    }
                    failure = std::move(heard.failure);
                } else if (const int paused = link_.pauseQuietly(step.pauseMs);
                           paused != sio::kOk) {
                    if (paused == sio::kCancelled) return WaitEnd::Stop;
                    failure = link_.connectionLost("waiting for a module")
                                  .value_or(Failure{ExitStatus::Failed,
                                                    target_.name + ": the port failed"});
                }
                if (failure) {
                    if (failure->status == ExitStatus::Interrupted) return WaitEnd::Stop;
                    const bool back =
                        target_.isNetwork() ? serverBack(*failure) : adapterBack(*failure);
                    if (!back) return WaitEnd::PortFailed;
                    s_.screen_.step(i_, "waiting", "waiting for a module");
                    schedule = fresh();  // a round first: the port opens again with its probe
                }
                if (s_.o_.waitSeconds && schedule.sweptAll() &&
                    now() - start >= std::uint32_t(*s_.o_.waitSeconds) * 1000u) {
                    return WaitEnd::NoModule;
                }
            }
            return WaitEnd::Stop;
        }

        // The port failed or would not open. Waits until its device is there (true), gone or not:
        // an adapter replugged before the watch began (a quick replug) carries on as one replugged
        // later does. A port that never worked this shift and whose device is there cannot be used
        // (busy, no permission): it ends with its failure.
        bool adapterBack(const Failure& failure) {
            link_.close();
            if (!s_.env_.makeWatcher) return endPort(failure);
            const auto watcher = s_.env_.makeWatcher(path_);
            if (!watcher->problem().empty() || (!inService_ && watcher->present()))
                return endPort(failure);
            std::atomic_store(&s_.watchers_[i_], watcher);
            if (s_.ending()) return false;  // stopped while the watcher was being made
            s_.screen_.step(i_, "adapter-gone", "the adapter is gone: waiting until it is back");
            auto outcome = DeviceWatcher::Outcome::Reached;
            do {
                outcome = watcher->waitUntilPresent();
                if (outcome == DeviceWatcher::Outcome::Reached)
                    outcome = watcher->waitUntilGone(std::chrono::milliseconds(kAdapterSettleMs));
            } while (outcome == DeviceWatcher::Outcome::Reached);  // gone again: wait once more
            std::atomic_store(&s_.watchers_[i_], std::shared_ptr<DeviceWatcher>());
            if (outcome != DeviceWatcher::Outcome::TimedOut) return false;  // cancelled
            s_.screen_.step(i_, "adapter-back", "the adapter is back");
            return true;
        }

        // The port on a serial device server would not connect, or its connection was lost. It
        // has no device to watch: connects again after each pause until it opens (true), showing
        // why it cannot; false when the station ends meanwhile.
        bool serverBack(Failure failure) {
            link_.close();
            while (!s_.ending()) {
                s_.screen_.step(i_, "server-unreachable",
                                failure.message + ": connecting again every " +
                                    std::to_string(kReconnectPauseMs / 1000) + " s",
                                {{"reason", QString::fromStdString(failure.message)}});
                const int paused = library_->pauseCancellably(kReconnectPauseMs);
                // A library that cannot pause would make this loop spin: the port ends instead.
                if (paused == sio::kBadParameter) return endPort(failure);
                if (paused != sio::kOk || s_.ending()) return false;
                // The plan's first line: the probes that follow set theirs anyway.
                const SerialLine first = planned().front();
                auto opened = link_.open(first.baud, first.framing);
                if (!opened) {
                    s_.screen_.step(i_, "server-back", "the server answers again");
                    return true;
                }
                link_.close();
                failure = *opened;
            }
            return false;
        }

        bool endPort(const Failure& failure) {
            s_.screen_.step(i_, "port-failed", failure.message);
            s_.say(failure.message);
            setStatus(failure.status);
            return false;
        }

        // Provisions the module found and records the attempt. False when the station must
        // stop (the records failed) or the port cannot go on.
        bool attempt(const FoundLine& found) {
            const std::uint32_t start = now();
            s_.screen_.step(
                i_, "found",
                "found at " + lineText(found.baud, found.framing) +
                    (found.randomId ? ", random ID " + std::to_string(*found.randomId) : ""),
                {{"baud", found.baud},
                 {"framing", QString::fromStdString(found.framing.text())},
                 {"random-id", found.randomId ? QJsonValue(int(*found.randomId))
                                              : QJsonValue(QJsonValue::Null)}});
            // Nothing goes to a module whose attempt could not be recorded.
            if (const records::MaybeFailure why = db_->checkWritable()) {
                s_.stop(recordsFailure(*why).message);
                return false;
            }
            Attempt a = newAttempt(found.randomId);
            MaybeFailure failure = provision(found, a);
            a.durationMs = qint64(now() - start);
            a.time = QDateTime::currentDateTimeUtc();
            if (failure) {
                const bool cut = failure->status == ExitStatus::Interrupted;
                a.result = cut ? AttemptResult::Interrupted : AttemptResult::Failed;
                a.reason = QString::fromStdString(failure->message);
                if (!cut) setStatus(failure->status);
            }
            // Recorded even when the station has stopped meanwhile: whatever the module now
            // holds is recorded if the records take it, and said to be unrecorded if not.
            const records::MaybeFailure why = db_->record(a);
            s_.screen_.done(i_, a.randomId, a.result, a.reason, !why);
            if (why) {
                s_.stop(recordsFailure({"the attempt on " + QString::fromStdString(target_.name) +
                                        " could not be recorded: " + why->reason})
                            .message);
                return false;
            }
            // A server's port that cannot be had now is connected again while the port waits.
            if (failure && failure->status == ExitStatus::PortUnavailable && !target_.isNetwork())
                return false;
            return true;
        }

        // Once the station stops, an attempt under way ends before its next write: nothing more
        // goes to a module whose attempt may not be recorded.
        MaybeFailure stoppedBeforeWrite() const {
            if (!s_.stopping_.load()) return std::nullopt;
            return Failure{
                ExitStatus::Interrupted,
                target_.name + ": stopped before the next write: the records cannot be written"};
        }

        Attempt newAttempt(std::optional<std::uint16_t> randomId) const {
            Attempt a;
            a.station = s_.plan_.stationName;
            a.port = QString::fromStdString(target_.name);
            a.adapter = QString::fromStdString(adapterIdentity(path_));
            a.randomId = randomId;
            a.profile = s_.plan_.profileName;
            a.profileHash = s_.plan_.profileHash;
            a.result = AttemptResult::Ok;
            return a;
        }

        // The module answers at this line: the exchanges that follow are timed for it, and the
        // watch for its disconnect looks for it there.
        void useLine(int baud, const Framing& framing) {
            link_.setTimeout(replyTimeoutMs(s_.o_, target_, {baud, framing}));
            baud_ = baud;
            framing_ = framing;
            moduleLines_ = {{baud, framing}};
        }

        // Reads every setting, writes what differs, verifies, restarts when the serial side
        // changed, and reads every setting again. Fills the attempt's settings and result.
        MaybeFailure provision(const FoundLine& found, Attempt& a) {
            useLine(found.baud, found.framing);
            ModuleReport before = reportFor(target_, found.baud, found.framing, s_.o_.station);
            readSettings(link_, {}, before);
            if (before.failure) return before.failure;
            a.before = settingsObject(before.values);
            if (const auto id = randomIdIn(before.values)) a.randomId = id;

            const std::vector<Change> changes = profileChanges(s_.plan_.profile, before.values);
            if (changes.empty() && !s_.o_.again && a.randomId) {
                auto latest = db_->latestPassing(*a.randomId, s_.plan_.profileHash);
                if (const records::Failure* why = failureIn(latest)) {
                    s_.stop(recordsFailure(*why).message);
                    return stoppedBeforeWrite();
                }
                if (std::get<std::optional<Attempt>>(latest)) {
                    a.after = a.before;
                    a.result = AttemptResult::AlreadyDone;
                    return std::nullopt;
                }
            }
            auto failure = writeChanges(
                link_, changes, true, [&](std::size_t n, std::size_t total) -> MaybeFailure {
                    if (auto stopped = stoppedBeforeWrite()) return stopped;
                    s_.screen_.step(i_, "writing",
                                    "writing " + std::to_string(n) + " of " + std::to_string(total),
                                    {{"written", int(n - 1)}, {"total", int(total)}});
                    return std::nullopt;
                });
            if (failure) return failure;
            if (changesSerialSide(changes)) {
                if (s_.o_.noRestart) {
                    a.reason = QStringLiteral(
                        "the restart was skipped (--no-restart): the new serial settings take "
                        "effect when the module restarts");
                } else if ((failure = stoppedBeforeWrite()) ||  // the restart is a write too
                           (failure = restartAndFind(before.values, changes))) {
                    return failure;
                }
            }
            ModuleReport after = reportFor(target_, baud_, framing_, s_.o_.station);
            s_.screen_.step(i_, "verifying", "reading the settings back");
            readSettings(link_, {}, after);
            if (after.failure) return after.failure;
            a.after = settingsObject(after.values);
            if (const auto id = randomIdIn(after.values)) a.randomId = id;
            return std::nullopt;
        }

        // The restart makes the new serial settings take effect; the module must then answer
        // at them, which proves they did.
        MaybeFailure restartAndFind(std::vector<SettingValue> values,
                                    const std::vector<Change>& changes) {
            for (const Change& c : changes) {
                for (SettingValue& v : values) {
                    if (v.setting == c.setting) v.raw = c.to;
                }
            }
            s_.screen_.step(i_, "restarting", "restarting the module");
            ModuleReport restart = reportFor(target_, baud_, framing_, s_.o_.station);
            restartModule(link_, restart);
            if (restart.failure) return restart.failure;
            const auto line = lineOf(values);
            const std::vector<SerialLine> lines = line ? std::vector{*line} : planned();
            const std::uint32_t start = now();
            // No pause between probes here: each waits its own timeout, and the module is expected
            // back within a fraction of a second.
            for (std::size_t k = 0; now() - start < kRestartAnswerMs; k = (k + 1) % lines.size()) {
                const ProbeOutcome heard = probe(lines[k]);
                if (heard.failure) return heard.failure;
                if (heard.answered) {
                    useLine(lines[k].baud, lines[k].framing);
                    return std::nullopt;
                }
            }
            // The module may yet come back at its new line, or have kept its old one (the restart
            // did not take): the watch looks at both.
            moduleLines_ = {SerialLine{baud_, framing_}};
            if (line) moduleLines_.insert(moduleLines_.begin(), *line);
            return Failure{ExitStatus::NoReply,
                           target_.name +
                               ": the module did not answer at its new serial settings " +
                               (line ? line->text() : std::string()) + " after the restart"};
        }

        // Watches the module with `randomId` until it has not answered for a second: reads the
        // random ID at each line it may be on and at the factory line, one round every
        // kLikelyLinesEveryMs. Another random ID, or a module answering at the factory line that
        // is none of the module's own, is a new module in its place (swapped without a gap): the
        // old one is reported disconnected and the new one returned, to be provisioned at once.
        std::optional<FoundLine> waitUntilDisconnected(std::optional<std::uint16_t> randomId) {
            std::vector<ProbeSchedule::Line> lines;
            for (const SerialLine& line : moduleLines_) lines.push_back({line, probeMs(line)});
            if (holds(planned(), kFactoryLine) && !holds(moduleLines_, kFactoryLine))
                lines.push_back({kFactoryLine, probeMs(kFactoryLine)});
            ProbeSchedule schedule(std::move(lines), {});
            lastLine_ = SerialLine{baud_, framing_};
            std::optional<FoundLine> next;
            for (std::uint32_t lastAnswer = now();
                 !s_.ending() && !next && now() - lastAnswer < kDisconnectedAfterMs;) {
                const ProbeSchedule::Step step = schedule.next(now());
                if (!step.probe) {
                    if (link_.pauseQuietly(step.pauseMs) != sio::kOk) break;
                    continue;
                }
                const ProbeOutcome heard = probe(*step.probe);
                if (heard.failure) break;
                if (!heard.answered) continue;
                const auto id = heardId(heard);
                if (id && (randomId ? *id != *randomId : !holds(moduleLines_, *step.probe))) {
                    next = FoundLine{step.probe->baud, step.probe->framing, id};
                } else {
                    lastAnswer = now();
                    lastLine_ = *step.probe;
                }
            }
            if (s_.ending()) return std::nullopt;
            s_.screen_.disconnected(i_);
            return next;
        }

        Station& s_;
        std::size_t i_;
        const PortTarget& target_;
        std::shared_ptr<SerialLibrary> library_;
        ModuleLink link_;
        std::filesystem::path path_;  // what the adapter's watcher waits on
        std::unique_ptr<records::RecordsDatabase> db_;
        int baud_ = 0;
        Framing framing_;
        std::vector<SerialLine> moduleLines_;  // where the module in hand may answer
        std::optional<SerialLine> lastLine_;   // where the last module answered last
        bool inService_ = false;               // the port has opened and probed this shift
    };

    const StationOptions& o_;
    const CliEnvironment& env_;
    const StationPlan& plan_;
    TrafficLog* log_;
    StationScreen screen_;
    std::vector<ExitStatus> statuses_;  // each port's, written by its own thread only
    std::vector<std::shared_ptr<DeviceWatcher>> watchers_;  // a port's wait for its adapter
    std::mutex mutex_;
    std::atomic<bool> stopping_{false};
    std::optional<std::string> stopReason_;
    bool stoppedAfterInterrupt_ = false;
};

}  // namespace

MaybeFailure refusedOnRawPorts(const std::vector<PortTarget>& ports, const Profile& profile) {
    std::string held;
    for (const SettingValue& a : profile.assignments) {
        if (module::isSerialSide(*a.setting))
            held += (held.empty() ? "" : ", ") + std::string(a.setting->name);
    }
    const auto raw = std::find_if(ports.begin(), ports.end(),
                                  [](const PortTarget& p) { return p.isRawNetwork(); });
    if (held.empty() || raw == ports.end()) return std::nullopt;
    return Failure{ExitStatus::BadInput,
                   raw->nameAndDevice() + ": the profile sets " + held +
                       ", but a raw TCP server's line is fixed on the server: the module would "
                       "not be reached at its new serial settings. Give the server's RFC 2217 "
                       "port instead (rfc2217://HOST:PORT), through which the line is set"};
}

int runStation(const StationOptions& options, const CliEnvironment& env, const StationPlan& plan,
               TrafficLog* log) {
    return Station(options, env, plan, log).run();
}

}  // namespace zarvel::cli
