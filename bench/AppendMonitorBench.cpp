// How long one more line takes to reach the traffic log, for a fresh log and for a log that
// already holds 100,000 lines: appending must not grow with the log's length.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QString>
#include <QTemporaryDir>
#include <QTextCursor>
#include <cstdint>
#include <memory>

#include "console/frmMain.h"
#include "platform/QtTimer.h"
#include "platform/SerialLibrary.h"
#include "platform/TickSource.h"

namespace {

using namespace zarvel;

// Every port opens and nothing ever arrives: the window loads with a port list and no message box.
class IdleSerialLibrary final : public SerialLibrary {
public:
    int sio_open(int) override { return sio::kOk; }
    int sio_close(int) override { return sio::kOk; }
    int sio_ioctl(int, int, int) override { return sio::kOk; }
    int sio_flowctrl(int, int) override { return sio::kOk; }
    int sio_DTR(int, int) override { return sio::kOk; }
    int sio_RTS(int, int) override { return sio::kOk; }
    int sio_getbaud(int) override { return 9600; }
    int sio_GetWriteTimeouts(int, std::int32_t& timeoutMs) override {
        timeoutMs = 0;
        return sio::kOk;
    }
    int sio_SetWriteTimeouts(int, std::int32_t) override { return sio::kOk; }
    int sio_write(int, const std::uint8_t*, int length) override { return length; }
    int sio_read(int, std::uint8_t*, int) override { return 0; }
};

struct Console {
    Console() {
        ConsoleEnvironment env;
        env.serial = &serial;
        env.ticks = &ticks;
        env.makeTimer = [] { return std::make_unique<QtTimer>(); };
        env.pumpEvents = [] { QCoreApplication::processEvents(); };
        env.settingsPath = dir.filePath("zarvel-console.conf");
        window = std::make_unique<frmMain>(std::move(env));
        window->show();
    }

    // Puts `lines` frame lines in the log at once and lets the window lay out and paint them.
    void fill(int lines) {
        QString text;
        text.reserve(lines * 26);
        for (int i = 0; i < lines; ++i)
            text += QStringLiteral("00 03 02 00 05 85 87 %1\n").arg(i % 100);
        window->txtMonitor->setPlainText(text);
        window->txtMonitor->moveCursor(QTextCursor::End);
        QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    IdleSerialLibrary serial;
    SteadyTickSource ticks;
    std::unique_ptr<frmMain> window;
};

const QString kLine = QStringLiteral("接收: \r\n00 03 02 00 05 85 87");

// The append itself: text at the end, caret moved there, view scrolled to it.
void BM_AppendMonitor(benchmark::State& state) {
    Console console;
    console.fill(static_cast<int>(state.range(0)));
    for (auto _ : state) console.window->AppendMonitor(kLine);
    state.counters["lines_before"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_AppendMonitor)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The append as the user sees it: including the repaint of the log that follows.
void BM_AppendMonitorAndPaint(benchmark::State& state) {
    Console console;
    console.fill(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        console.window->AppendMonitor(kLine);
        QCoreApplication::processEvents();
    }
    state.counters["lines_before"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_AppendMonitorAndPaint)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Runs without a display unless one is chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
