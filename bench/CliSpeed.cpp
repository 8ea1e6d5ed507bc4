// zarvel-cli's speed against zarvel-sim with its realistic reply delay over pseudo-terminals,
// measured side by side in one run and printed as ratios:
//   get      all ten settings at 9600: elapsed / wire floor
//   window   the same ten reads through the window's own path, per setting: window / command line
//   apply    a full profile to 4 modules on 4 ports at once: elapsed / one module's
//   find     16 openable ports, one module answering at 57600: elapsed, and CPU time / elapsed
// The command line runs as the real zarvel-cli program in a child process, black box: its wall
// time is taken around the process, its CPU time from wait4. Process start-up is therefore part
// of every figure, as it is for a technician. The window is the real main window, offscreen, on
// the termios library, Qt timers and the machine's clock, exactly as the program runs it.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/SimulatedModules.h"
#include "console/frmMain.h"
#include "platform/QtTimer.h"
#include "platform/TermiosSerialLibrary.h"
#include "platform/TickSource.h"
#include "serial/LineTime.h"
#include "serial/cComm.h"
#include "tools/sim/FrameCollector.h"
#include "tools/sim/ReplySchedule.h"

namespace {

using namespace zarvel;
using bench::ChildRun;
using bench::SimulatedModules;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int kRuns = 5;  // each command line figure is the median of this many runs
constexpr int kGetCom = 1;
constexpr int kApplyComs[] = {2, 3, 4, 5, 6};  // the first alone, the other four at once
constexpr int kFindFirstCom = 7;               // the answering module; 15 silent ports follow
constexpr int kFindPorts = 16;
constexpr int kFindBaud = 57600;
constexpr std::size_t kReadRequestBytes = 8;
constexpr std::size_t kReadReplyBytes = 7;  // one register

// The ten settings the window reads, one button each, in the command line's order.
using Button = QPushButton* frmMain::*;
constexpr Button kReadButtons[] = {&frmMain::Command20, &frmMain::Command7,  &frmMain::Command26,
                                   &frmMain::Command29, &frmMain::Command65, &frmMain::Command55,
                                   &frmMain::Command30, &frmMain::Command31, &frmMain::Command34,
                                   &frmMain::Command35};
constexpr int kSettings = std::size(kReadButtons);

struct Floor {
    double lineMs = 0;        // request and reply on the line
    double turnaroundMs = 0;  // the simulator's wait for line silence and its own turnaround
    double total() const { return lineMs + turnaroundMs; }
};

// The earliest one read's reply can be complete once the request was handed to the port, by the
// simulator's own rules: it takes the request after the line has been quiet for its frame gap and
// sends the reply when request and reply would have crossed the line, plus its turnaround.
Floor readFloor(int baud) {
    sim::LineSettings line;
    line.baud = baud;
    const auto parts = sim::scheduleReply(Bytes(kReadReplyBytes), kReadRequestBytes, line,
                                          sim::ReplyTiming{true, 0, 0});
    const double simulatorMs = sim::frameGapMs(line) + static_cast<double>(parts.front().afterMs);
    Floor floor;
    floor.lineMs =
        Milliseconds(lineTime(kReadRequestBytes + kReadReplyBytes, baud, Framing{})).count();
    floor.turnaroundMs = simulatorMs - floor.lineMs;
    return floor;
}

std::vector<std::string> ports(std::initializer_list<int> coms) {
    std::vector<std::string> args;
    for (int com : coms) {
        args.push_back("-p");
        args.push_back(std::to_string(com));
    }
    return args;
}

class Runner {
public:
    explicit Runner(SimulatedModules& modules) : modules_(modules) {}

    ChildRun cli(std::vector<std::string> args) {
        const ChildRun run = bench::runProgram(ZARVEL_CLI_PATH, args, output());
        if (run.status != 0) {
            std::string line;
            for (const auto& a : args) line += " " + a;
            std::fprintf(stderr, "zarvel-cli%s ended with %d:\n%s\n", line.c_str(), run.status,
                         lastOutput().c_str());
            failed_ = true;
        }
        return run;
    }
    std::string lastOutput() const {
        std::ifstream in(output());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool failed() const { return failed_; }

private:
    std::filesystem::path output() const { return modules_.home() / "cli-output.txt"; }

    SimulatedModules& modules_;
    bool failed_ = false;
};

template <class T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Milliseconds medianElapsed(const std::vector<ChildRun>& runs) {
    std::vector<Milliseconds> times;
    for (const ChildRun& run : runs) times.push_back(run.elapsed);
    return median(times);
}

// The ten reads through the real window: open the simulator's port as a technician would, click
// each read button and wait until the window has taken the reply. Returns the time per setting.
Milliseconds windowPerSetting(SimulatedModules& modules, int passes) {
    QSettings(modules.home().c_str() + QStringLiteral("/zarvel-console.conf"), QSettings::IniFormat)
        .setValue("Config/Baudrate", "5");
    TermiosSerialLibrary serial;
    SteadyTickSource ticks;
    ConsoleEnvironment env;
    env.serial = &serial;
    env.ticks = &ticks;
    env.makeTimer = [] { return std::make_unique<QtTimer>(); };
    env.pumpEvents = [] { QCoreApplication::processEvents(); };
    env.settingsPath = modules.home().c_str() + QStringLiteral("/zarvel-console.conf");
    frmMain window(env);
    window.ComboPort->setCurrentIndex(
        window.ComboPort->findText(QStringLiteral("COM%1").arg(kGetCom)));
    window.cmdOpenPort->click();
    if (!window.oComm->PortOpen()) {
        std::fprintf(stderr, "the window could not open COM%d\n", kGetCom);
        return {};
    }
    const auto received = [&] {
        return window.txtMonitor->toPlainText().count(QStringLiteral("接收: "));
    };
    QElapsedTimer clock;
    clock.start();
    for (int pass = 0; pass < passes; ++pass) {
        for (Button button : kReadButtons) {
            const int before = received();
            (window.*button)->click();
            QElapsedTimer deadline;
            deadline.start();
            while (received() == before && deadline.elapsed() < 10000) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
        }
    }
    const double total = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    window.cmdClosePort->click();
    return Milliseconds(total / (passes * kSettings));
}

void printRatio(const char* what, double ratio, const char* goal) {
    std::printf("  %-44s %8.3f   (goal %s)\n", what, ratio, goal);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    SimulatedModules modules;  // before Qt reads the configuration home
    QApplication app(argc, argv);
    Runner runner(modules);

    // get at 9600.
    modules.startSimulator(kGetCom, {"--realistic-delay"});
    std::vector<ChildRun> gets;
    for (int i = 0; i < kRuns; ++i)
        gets.push_back(runner.cli({"-p", std::to_string(kGetCom), "get"}));
    const Floor floor = readFloor(9600);
    const Milliseconds get = medianElapsed(gets);
    const double wireFloor = kSettings * floor.total();
    std::printf("get, ten settings at 9600 8N1 (median of %d runs of zarvel-cli)\n", kRuns);
    std::printf(
        "  elapsed %.1f ms; wire floor %.1f ms = 10 x (%.2f ms on the line + %.2f ms "
        "simulator turnaround)\n",
        get.count(), wireFloor, floor.lineMs, floor.turnaroundMs);
    printRatio("elapsed / wire floor", get.count() / wireFloor, "<= 1.15");

    // The same ten reads through the window.
    const Milliseconds window = windowPerSetting(modules, 2);
    const Milliseconds cliPerSetting = get / kSettings;
    std::printf(
        "window path, the same ten reads (cComm poll 50 ms, silence 100 ms, settle 300 ms)\n");
    std::printf("  per setting: window %.1f ms, command line %.1f ms\n", window.count(),
                cliPerSetting.count());
    printRatio("window / command line, per setting", window.count() / cliPerSetting.count(),
               ">= 10");

    // apply to one module, then to four at once; the profiles alternate so that every run
    // writes all nine writable settings.
    for (int com : kApplyComs) modules.startSimulator(com, {"--realistic-delay"});
    const std::filesystem::path profiles[] = {modules.home() / "changed.json",
                                              modules.home() / "factory.json"};
    std::ofstream(profiles[0]) << R"({"frame-id": 300, "serial-baud": 19200, "can-baud": 57600,
        "serial-stop-bits": "2", "serial-parity": "even", "work-mode": "transparent",
        "can-reply-timeout": 100, "can-frame-type": "extended", "can-frame-format": "remote"})";
    std::ofstream(profiles[1]) << R"({"frame-id": 1, "serial-baud": 9600, "can-baud": 9600,
        "serial-stop-bits": "1", "serial-parity": "none", "work-mode": "modbus-rtu",
        "can-reply-timeout": 1, "can-frame-type": "standard", "can-frame-format": "data"})";
    std::vector<ChildRun> ones;
    std::vector<ChildRun> fours;
    for (int i = 0; i < kRuns + 1; ++i) {
        const std::string profile = profiles[i % 2].string();
        auto one = ports({kApplyComs[0]});
        one.insert(one.end(), {"apply", profile});
        auto four = ports({kApplyComs[1], kApplyComs[2], kApplyComs[3], kApplyComs[4]});
        four.insert(four.end(), {"apply", profile});
        ones.push_back(runner.cli(one));
        fours.push_back(runner.cli(four));
    }
    const Milliseconds applyOne = medianElapsed(ones);
    const Milliseconds applyFour = medianElapsed(fours);
    std::printf("apply, a full profile at 9600 (median of %d runs each)\n", kRuns + 1);
    std::printf("  one module %.1f ms, four modules on four ports at once %.1f ms\n",
                applyOne.count(), applyFour.count());
    printRatio("four / one", applyFour.count() / applyOne.count(), "<= 1.3");

    // find over 16 openable ports.
    modules.startSimulator(kFindFirstCom,
                           {"--realistic-delay", "--strict", "--baud", std::to_string(kFindBaud)});
    std::vector<int> findComs;
    for (int i = 0; i < kFindPorts; ++i) findComs.push_back(kFindFirstCom + i);
    for (int i = 1; i < kFindPorts; ++i) modules.addSilentPort(findComs[i]);
    std::vector<ChildRun> finds;
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> args;
        for (int com : findComs) args.insert(args.end(), {"-p", std::to_string(com)});
        args.push_back("find");
        finds.push_back(runner.cli(args));
        modules.releaseSilentPorts();
    }
    const std::string found = runner.lastOutput();
    std::sort(finds.begin(), finds.end(),
              [](const ChildRun& a, const ChildRun& b) { return a.elapsed < b.elapsed; });
    const ChildRun& middle = finds[finds.size() / 2];
    std::printf("find, %d openable ports, one module at %d (median of %zu runs)\n", kFindPorts,
                kFindBaud, finds.size());
    std::printf("  elapsed %.1f ms, CPU time %.1f ms; found: %s", middle.elapsed.count(),
                middle.cpu.count(), found.c_str());
    printRatio("CPU time / elapsed", middle.cpu.count() / middle.elapsed.count(), "near 0");
    return runner.failed() ? 1 : 0;
}
