// zarvel-cli: sets up ZARVEL modules from the command line. See helpText() for what it does.
#include <unistd.h>

#include <QCoreApplication>
#include <array>
#include <atomic>
#include <csignal>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

#include "cli/CliProgram.h"
#include "cli/PortList.h"
#include "platform/DeviceWatcher.h"
#include "platform/RoutingSerialLibrary.h"
#include "platform/TermiosSerialLibrary.h"
#include "platform/TickSource.h"

namespace {

using zarvel::NetworkSerialLibrary;
using zarvel::RoutingSerialLibrary;
using zarvel::SerialLibrary;
using zarvel::TermiosSerialLibrary;

std::atomic<bool> interrupted{false};

// Every serial library the run has made, for the interrupt handler to wake. Slots are filled
// once and the libraries live until main() ends, so the handler never meets a freed one.
constexpr std::size_t kMostLibraries = 1024;
std::array<std::atomic<SerialLibrary*>, kMostLibraries> libraries{};
std::atomic<std::size_t> libraryCount{0};

// Likewise the watchers of devices a station waits for.
std::array<std::atomic<zarvel::DeviceWatcher*>, kMostLibraries> watchers{};
std::atomic<std::size_t> watcherCount{0};

void cancelWatchers() {
    const std::size_t count = std::min(watcherCount.load(), kMostLibraries);
    for (std::size_t i = 0; i < count; ++i) {
        if (zarvel::DeviceWatcher* watcher = watchers[i].load()) watcher->cancel();
    }
}

// Only marks the run as interrupted and cancels every wait on a port, now and later; each port's
// thread then ends its exchange, releases its port, and the program leaves with status 130.
void onInterrupt(int) {
    interrupted.store(true);
    const std::size_t count = std::min(libraryCount.load(), kMostLibraries);
    for (std::size_t i = 0; i < count; ++i) {
        if (SerialLibrary* library = libraries[i].load()) library->cancelWaits();
    }
    cancelWatchers();
}

class LibraryKeeper {
public:
    // Local ports and ports on serial device servers, each port number routed by its entry.
    std::shared_ptr<SerialLibrary> make(NetworkSerialLibrary::Options network = {}) {
        // Low latency: a USB adapter passes each reply on at once instead of batching it.
        auto library =
            std::make_shared<RoutingSerialLibrary>(TermiosSerialLibrary::Options{true}, network);
        const std::lock_guard lock(mutex_);
        kept_.push_back(library);
        const std::size_t slot = libraryCount.fetch_add(1);
        if (slot < kMostLibraries) libraries[slot].store(library.get());
        if (interrupted.load()) library->cancelWaits();
        return library;
    }
    // A watcher lives until main() ends, as a library does; the slots are few and filled once,
    // so a station that waits for an adapter many times a shift reuses the watcher of its port.
    std::shared_ptr<zarvel::DeviceWatcher> watcher(const std::filesystem::path& path) {
        const std::lock_guard lock(mutex_);
        for (const auto& kept : watchersKept_) {
            if (kept.first == path) return kept.second;
        }
        auto made = std::make_shared<zarvel::DeviceWatcher>(path);
        watchersKept_.emplace_back(path, made);
        const std::size_t slot = watcherCount.fetch_add(1);
        if (slot < kMostLibraries) watchers[slot].store(made.get());
        if (interrupted.load()) made->cancel();
        return made;
    }
    ~LibraryKeeper() {
        for (auto& slot : libraries) slot.store(nullptr);
        for (auto& slot : watchers) slot.store(nullptr);
    }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<SerialLibrary>> kept_;
    std::vector<std::pair<std::filesystem::path, std::shared_ptr<zarvel::DeviceWatcher>>>
        watchersKept_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zarvel-cli"));

    LibraryKeeper keeper;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    const zarvel::SteadyTickSource ticks;
    zarvel::cli::CliEnvironment env;
    env.makeLibrary = [&keeper] { return keeper.make(); };
    env.makeProbeLibrary = [&keeper] {
        return keeper.make(
            {zarvel::cli::kProbeConnectTimeoutMs, zarvel::cli::kProbeConnectTimeoutMs});
    };
    env.ticks = &ticks;
    env.out = &std::cout;
    env.err = &std::cerr;
    env.errIsTerminal = isatty(STDERR_FILENO) == 1;
    env.outIsTerminal = isatty(STDOUT_FILENO) == 1;
    env.makeWatcher = [&keeper](const std::filesystem::path& path) { return keeper.watcher(path); };
    env.interrupted = &interrupted;
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const int status = zarvel::cli::runCli(arguments, env);
    // No wait is left to wake; the libraries go with the keeper.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    return status;
}
