// zarvel-cli: sets up ZARVEL modules from the command line. See helpText() for what it does.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iostream>

#include <QCoreApplication>

#include "cli/CliProgram.h"
#include "platform/TermiosSerialLibrary.h"
#include "platform/TickSource.h"

namespace {

std::atomic<bool> interrupted{false};

// Only marks the run as interrupted and wakes every wait on a port; the threads then end their
// exchanges, release their ports and the program leaves with status 130.
void onInterrupt(int) {
    interrupted.store(true);
    zarvel::TermiosSerialLibrary::cancelAllWaits();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zarvel-cli"));
    struct sigaction action{};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    const zarvel::SteadyTickSource ticks;
    zarvel::cli::CliEnvironment env;
    env.makeLibrary = [] { return std::make_unique<zarvel::TermiosSerialLibrary>(); };
    env.ticks = &ticks;
    env.out = &std::cout;
    env.err = &std::cerr;
    env.errIsTerminal = isatty(STDERR_FILENO) == 1;
    env.interrupted = &interrupted;
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return zarvel::cli::runCli(arguments, env);
}
