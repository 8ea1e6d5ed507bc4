// A running station's wire efficiency: one `zarvel-cli provision` process kept running over 1 and
// over 8 simulated ports at 9600 8N1 (zarvel-sim --realistic-delay --strict), modules arriving at
// random moments, half of them plugged in (SIGUSR2 after the last one was unplugged and replaced
// off the line) and half swapped for the last one with no gap (SIGUSR1). Each attempt is timed
// from the moment its module answers to its `done` event (read from --json as it comes) and set
// against the time the exchanges it needs take on the simulated line: the request, the silence
// that ends it, the module's turnaround and the reply, as zarvel-sim schedules them, and with a
// restart the module's deaf time. Once without a restart (the profile leaves the serial side
// alone) and once with one (serial-parity even), side by side. Where the time goes comes from
// the station's traffic log (--log): the wait for the probe that finds the module, the exchanges
// answered as the simulator served them, the restart (from its echo to the next answer), and the
// rest, the station's own time between exchanges and for the records.
//   bench_station_efficiency [ATTEMPTS PER PORT]   (default 12)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/SimulatedModules.h"
#include "module/RegisterMap.h"
#include "module/Replies.h"
#include "tests/support/ChildProcess.h"
#include "tools/sim/FrameCollector.h"
#include "tools/sim/ReplySchedule.h"

using namespace zarvel;
using namespace zarvel::bench;

namespace {

// The wall clock: the traffic log's times are UTC.
using Clock = std::chrono::system_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int kFirstCom = 40;
constexpr std::uint32_t kRestartMs = 300;  // zarvel-sim's default deafness after a restart
constexpr int kSettings = 10;              // every setting is read before and after
constexpr std::size_t kRequestBytes = 8;   // a read of one register or a single write
constexpr std::size_t kReadAnswerBytes = module::readAnswerLength(1);
constexpr std::size_t kWriteEchoBytes = 8;
// A module plugged in arrives this long after the last one left; a swap comes this long after
// the last one was done.
constexpr int kLeastIdleMs = 300;
constexpr int kMostIdleMs = 2500;
constexpr auto kEventDeadline = std::chrono::seconds(30);

struct Scenario {
    int ports;
    bool restart;
};

// When zarvel-sim sends the reply, after taking a request of `requestBytes`.
double replyAfterMs(std::size_t requestBytes, std::size_t replyBytes,
                    const sim::LineSettings& line) {
    sim::ReplyTiming timing;
    timing.realisticDelay = true;
    return double(
        sim::scheduleReply(Bytes(replyBytes, 0), requestBytes, line, timing).front().afterMs);
}

// One exchange on the simulated line: the silence that ends the request, then the reply as
// scheduled (the request's and the reply's line time and the module's turnaround).
double exchangeMs(std::size_t replyBytes, const sim::LineSettings& line) {
    return sim::frameGapMs(line) + replyAfterMs(kRequestBytes, replyBytes, line);
}

// What one module needs on the line: the probe that finds it (a read of its random ID), every
// setting read, each change written and read back, and every setting read again. With a restart
// (the serial side changed), the restart's write and the module's deaf time from the moment it
// took it, then the probe at its new line (its silence falls into the deaf time) before the
// settings are read again there.
double neededMs(bool restart, int changes) {
    const sim::LineSettings factory = sim::kFactoryLine;
    const sim::LineSettings even{9600, 8, sim::Parity::Even, sim::StopBits::One};
    const double read = exchangeMs(kReadAnswerBytes, factory);
    const double write = exchangeMs(kWriteEchoBytes, factory);
    double ms = read + kSettings * read + changes * (write + read);
    if (!restart) return ms + kSettings * read;
    ms += sim::frameGapMs(factory) + kRestartMs;
    ms += replyAfterMs(kRequestBytes, kReadAnswerBytes, even);
    return ms + kSettings * exchangeMs(kReadAnswerBytes, even);
}

struct AttemptTime {
    bool swapped = false;  // the module came by a swap with no gap, not by a plug
    Clock::time_point answered;
    Clock::time_point done;
    bool ok = false;
};

double msOf(Clock::time_point t) { return Ms(t.time_since_epoch()).count(); }

// One port's modules: when the next one answers and how, and what its attempts took.
struct Port {
    enum class Phase { Idle, Attempt, Leaving, Finished };
    int com = 0;
    Phase phase = Phase::Idle;
    Clock::time_point due;  // Idle: when the next module answers
    bool swapNext = false;
    AttemptTime current;
    std::vector<AttemptTime> attempts;
};

// One frame of the traffic log.
struct Frame {
    double atMs = 0;  // since the epoch
    bool sent = false;
    Bytes bytes;
};

// The traffic log's frames by port name: "2026-01-01T06:00:00.123Z COM40 sent 00 03 ...".
std::map<std::string, std::vector<Frame>> readTrafficLog(const std::filesystem::path& path) {
    std::map<std::string, std::vector<Frame>> frames;
    std::ifstream in(path);
    for (std::string time, port, kind; in >> time >> port >> kind;) {
        std::string hex;
        std::getline(in, hex);
        const QDateTime at = QDateTime::fromString(QString::fromStdString(time), Qt::ISODateWithMs);
        Frame frame{double(at.toMSecsSinceEpoch()), kind == "sent", {}};
        for (const QByteArray& byte : QByteArray::fromStdString(hex).simplified().split(' '))
            frame.bytes.push_back(std::uint8_t(byte.toUInt(nullptr, 16)));
        frames[port].push_back(std::move(frame));
    }
    return frames;
}

// Where one attempt's time went, in ms.
struct Split {
    double waiting = 0;    // from answering to the request of the probe that found it
    double exchanges = 0;  // the answered exchanges, request sent to reply taken
    double restart = 0;    // from the restart's echo to the request the module answered next
    double total = 0;      // from answering to `done`
    double answered = 0;   // exchanges answered
};

bool isRestart(const Bytes& request) {
    return request.size() >= 6 && request[1] == module::kFunctionWriteOne &&
           (request[2] << 8 | request[3]) == module::kRegRestart;
}

Split splitOf(const AttemptTime& attempt, const std::vector<Frame>& frames) {
    Split split;
    const double from = msOf(attempt.answered) - 1;  // the log keeps whole milliseconds
    const double to = msOf(attempt.done) + 1;
    split.total = msOf(attempt.done) - msOf(attempt.answered);
    std::optional<double> firstAnswered;
    std::optional<double> restartEcho;
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        const Frame& request = frames[i];
        const Frame& reply = frames[i + 1];
        if (request.atMs < from || reply.atMs > to || !request.sent || reply.sent) continue;
        if (!firstAnswered) firstAnswered = request.atMs;
        if (restartEcho) {
            split.restart = request.atMs - *restartEcho;
            restartEcho.reset();
        }
        if (isRestart(request.bytes)) restartEcho = reply.atMs;
        split.exchanges += reply.atMs - request.atMs;
        ++split.answered;
    }
    split.waiting = firstAnswered.value_or(from) - msOf(attempt.answered);
    return split;
}

// zarvel-cli provision as a child, its standard output on a pipe read line by line.
class Station {
public:
    Station(const std::vector<std::string>& args, const std::filesystem::path& errors) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_ = child_process::spawnChild(ZARVEL_CLI_PATH, args, out[1], err);
        ::close(out[1]);
        ::close(err);
        out_ = out[0];
        if (pid_ < 0) throw std::runtime_error("cannot start zarvel-cli");
    }
    ~Station() {
        child_process::killChild(pid_);
        if (out_ >= 0) ::close(out_);
    }

    // The JSON events that came within `waitMs`, each with the time it was read.
    std::vector<std::pair<Clock::time_point, QJsonObject>> read(int waitMs) {
        std::vector<std::pair<Clock::time_point, QJsonObject>> events;
        pollfd ready{out_, POLLIN, 0};
        if (poll(&ready, 1, std::max(waitMs, 0)) <= 0) return events;
        char buffer[4096];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n <= 0) throw std::runtime_error("zarvel-cli ended before the bench did");
        const auto now = Clock::now();
        pending_.append(buffer, std::size_t(n));
        for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
            const QByteArray line = QByteArray::fromStdString(pending_.substr(0, end));
            pending_.erase(0, end + 1);
            events.emplace_back(now, QJsonDocument::fromJson(line).object());
        }
        return events;
    }

    // Ctrl+C, then its exit status.
    int stop() {
        kill(pid_, SIGINT);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
};

// An attempt's times and where they went.
struct Measured {
    AttemptTime attempt;
    Split split;
};

std::vector<Measured> run(const Scenario& scenario, int attemptsPerPort, std::mt19937& random) {
    SimulatedModules modules;
    std::vector<Port> ports(std::size_t(scenario.ports));
    std::map<QString, Port*> byName;
    std::vector<std::string> args;
    std::uniform_int_distribution<int> idleMs(kLeastIdleMs, kMostIdleMs);
    const auto idle = [&] { return std::chrono::milliseconds(idleMs(random)); };
    for (int p = 0; p < scenario.ports; ++p) {
        Port& port = ports[std::size_t(p)];
        port.com = kFirstCom + p;
        modules.startSimulator(port.com, {"--realistic-delay", "--strict"});
        // Off the line until its first module is plugged in.
        modules.signalSimulator(port.com, SIGUSR2);
        while (modules.simulatorLog(port.com).find("module disconnected") == std::string::npos) {
            poll(nullptr, 0, 5);
        }
        byName[QStringLiteral("COM%1").arg(port.com)] = &port;
        args.insert(args.end(), {"-p", "COM" + std::to_string(port.com)});
    }
    const auto profile = modules.home() / "line.json";
    std::ofstream(profile)
        << (scenario.restart ? R"({"frame-id": 7, "can-baud": 115200, "serial-parity": "even"})"
                             : R"({"frame-id": 7, "can-baud": 115200})");
    const auto trafficLog = modules.home() / "traffic.log";
    args.insert(args.end(), {"--json", "--log", trafficLog.string(), "provision", profile.string(),
                             "--db", "sqlite:" + (modules.home() / "records.sqlite").string()});
    Station station(args, modules.home() / "station.err");
    const auto start = Clock::now();
    for (Port& port : ports) port.due = start + idle();

    auto lastEvent = Clock::now();
    for (;;) {
        const auto now = Clock::now();
        auto next = now + std::chrono::seconds(1);
        bool allFinished = true;
        for (Port& port : ports) {
            allFinished = allFinished && port.phase == Port::Phase::Finished;
            if (port.phase != Port::Phase::Idle) continue;
            if (port.due <= now) {
                modules.signalSimulator(port.com, port.swapNext ? SIGUSR1 : SIGUSR2);
                port.current = {port.swapNext, Clock::now(), {}, false};
                port.phase = Port::Phase::Attempt;
            } else {
                next = std::min(next, port.due);
            }
        }
        if (allFinished) break;
        if (now - lastEvent > kEventDeadline) throw std::runtime_error("the station fell silent");
        const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(next - now);
        for (const auto& [at, event] : station.read(int(waitMs.count()))) {
            lastEvent = at;
            const auto found = byName.find(event["port"].toString());
            if (found == byName.end()) continue;
            Port& port = *found->second;
            const QString name = event["event"].toString();
            if (port.phase == Port::Phase::Attempt && name == "done") {
                port.current.done = at;
                port.current.ok = event["result"].toString() == "ok";
                port.attempts.push_back(port.current);
                if (!port.current.ok) {
                    std::fprintf(stderr, "COM%d: %s\n", port.com,
                                 QJsonDocument(event).toJson(QJsonDocument::Compact).constData());
                }
                port.swapNext = !port.swapNext;
                if (int(port.attempts.size()) == attemptsPerPort) {
                    port.phase = Port::Phase::Finished;
                } else if (port.swapNext) {
                    port.phase = Port::Phase::Idle;  // stays on the line until the swap
                    port.due = at + idle();
                } else {
                    modules.signalSimulator(port.com, SIGUSR2);  // unplugged
                    port.phase = Port::Phase::Leaving;
                }
            } else if (port.phase == Port::Phase::Leaving && name == "disconnected") {
                // Another module takes its place off the line, to be plugged in a while later.
                modules.signalSimulator(port.com, SIGUSR1);
                port.phase = Port::Phase::Idle;
                port.due = at + idle();
            }
        }
    }
    if (const int status = station.stop(); status != 130) {
        std::fprintf(stderr, "zarvel-cli provision ended with %d\n", status);
    }
    const auto frames = readTrafficLog(trafficLog);
    std::vector<Measured> measured;
    for (const Port& port : ports) {
        const auto logged = frames.find("COM" + std::to_string(port.com));
        for (const AttemptTime& attempt : port.attempts) {
            measured.push_back(
                {attempt, logged == frames.end() ? Split{} : splitOf(attempt, logged->second)});
        }
    }
    return measured;
}

// Means over the attempts of one kind (all of them when `swapped` is empty).
struct Summary {
    int attempts = 0;
    int failed = 0;
    Split mean;
};

Summary summarize(const std::vector<Measured>& measured, std::optional<bool> swapped) {
    Summary s;
    for (const Measured& m : measured) {
        if (swapped && m.attempt.swapped != *swapped) continue;
        ++s.attempts;
        s.failed += m.attempt.ok ? 0 : 1;
        s.mean.waiting += m.split.waiting;
        s.mean.exchanges += m.split.exchanges;
        s.mean.restart += m.split.restart;
        s.mean.total += m.split.total;
        s.mean.answered += m.split.answered;
    }
    if (s.attempts > 0) {
        for (double* sum :
             {&s.mean.waiting, &s.mean.exchanges, &s.mean.restart, &s.mean.total, &s.mean.answered})
            *sum /= s.attempts;
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const int attemptsPerPort = argc > 1 ? std::max(2, std::atoi(argv[1])) : 12;
    std::mt19937 random(20260101);
    const Scenario scenarios[] = {{1, false}, {1, true}, {8, false}, {8, true}};
    std::printf(
        "station wire efficiency: one running zarvel-cli provision, modules at 9600 8N1 arriving "
        "at random moments\n(zarvel-sim --realistic-delay --strict; %d attempts per port, half "
        "plugged in, half swapped with no gap)\n",
        attemptsPerPort);
    std::printf(
        "  means in ms per attempt: waiting for the probe that finds the module; its exchanges as\n"
        "  the simulator served them (count); the restart, from its echo to the next answer; the\n"
        "  station's own time and the records; the total from answering to done; what the\n"
        "  exchanges need on the simulated line (with the %u ms restart); needed / total\n",
        kRestartMs);
    std::printf("  %-20s %8s %6s %8s %10s %6s %8s %8s %8s %8s %10s\n", "", "attempts", "failed",
                "waiting", "exchanges", "", "restart", "station", "total", "needed", "efficiency");
    for (const Scenario& scenario : scenarios) {
        const std::vector<Measured> measured = run(scenario, attemptsPerPort, random);
        const double needed = neededMs(scenario.restart, scenario.restart ? 3 : 2);
        const std::string name = std::to_string(scenario.ports) +
                                 (scenario.ports == 1 ? " port" : " ports") +
                                 (scenario.restart ? ", restart" : ", no restart");
        const std::pair<const char*, std::optional<bool>> rows[] = {
            {"", std::nullopt}, {"  plugged in", false}, {"  swapped", true}};
        for (const auto& [kind, swapped] : rows) {
            const Summary s = summarize(measured, swapped);
            const Split& m = s.mean;
            std::printf("  %-20s %8d %6d %8.0f %10.0f (%4.1f) %8.0f %8.0f %8.0f %8.0f %10.3f\n",
                        swapped ? kind : name.c_str(), s.attempts, s.failed, m.waiting, m.exchanges,
                        m.answered, m.restart, m.total - m.waiting - m.exchanges - m.restart,
                        m.total, needed, needed / m.total);
        }
    }
    return 0;
}
