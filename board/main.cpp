// zarvel-board: the line's board, a web page and API over the production line's records. See
// boardHelpText() for what it does.
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <iostream>
#include <string>

#include "board/BoardOptions.h"
#include "board/HttpServer.h"
#include "board/PasswordHash.h"
#include "board/Users.h"

namespace {

using namespace zarvel::board;

// The exit statuses: 0 a clean end (SIGTERM, Ctrl+C), 1 a start that failed, 2 bad usage.
constexpr int kCleanEnd = 0;
constexpr int kStartFailed = 1;
constexpr int kBadUsage = 2;

int fail(int status, const QString& message) {
    std::fprintf(stderr, "zarvel-board: %s\n", qPrintable(message));
    if (status == kBadUsage) std::fprintf(stderr, "Try 'zarvel-board --help'.\n");
    return status;
}

// A password from the terminal, not shown as it is typed, or the first line of standard input.
int hashPassword() {
    std::string password;
    if (isatty(STDIN_FILENO)) {
        const char* typed = getpass("Password: ");
        if (typed) password = typed;
    } else {
        std::getline(std::cin, password);
        if (!password.empty() && password.back() == '\r') password.pop_back();
    }
    if (password.empty())
        return fail(kBadUsage, QStringLiteral("--hash-password: no password given"));
    std::printf("%s\n", qPrintable(PasswordHash::of(QByteArray::fromStdString(password)).text()));
    return kCleanEnd;
}

OrFailure<QByteArray> readFile(const QString& path, const char* what) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return Failure{QStringLiteral("cannot read the %1 %2: %3")
                           .arg(QLatin1String(what), path, file.errorString())};
    }
    QByteArray content = file.readAll();
    content.append('\0');  // the library takes PEM text as a C string
    return content;
}

int serve(const BoardOptions& options, const sigset_t& endSignals) {
    ServerSettings settings;
    settings.listen = options.listen;
    settings.database = options.database;
    std::unique_ptr<Users> users;
    if (!options.usersFile.isEmpty()) {
        auto loaded = Users::load(options.usersFile);
        if (const auto* why = failureIn(loaded)) return fail(kStartFailed, why->reason);
        users = std::move(std::get<std::unique_ptr<Users>>(loaded));
        settings.users = users.get();
    }
    if (options.tls()) {
        for (auto [path, what, into] :
             {std::tuple(options.tlsCert, "certificate", &settings.tlsCertificate),
              std::tuple(options.tlsKey, "private key", &settings.tlsKey)}) {
            auto content = readFile(path, what);
            if (const auto* why = failureIn(content)) return fail(kStartFailed, why->reason);
            *into = std::get<QByteArray>(content);
        }
    }
    auto started = HttpServer::start(settings, Board());
    if (const auto* why = failureIn(started)) return fail(kStartFailed, why->reason);
    auto server = std::move(std::get<std::unique_ptr<HttpServer>>(started));
    std::fprintf(stderr, "zarvel-board: listening on %s\n", qPrintable(server->url()));
    std::fflush(stderr);
    int signal = 0;
    sigwait(&endSignals, &signal);
    server.reset();
    return kCleanEnd;
}

}  // namespace

int main(int argc, char** argv) {
    // SIGTERM and Ctrl+C are taken by sigwait() below, on this thread only: blocked here before
    // any other thread starts, so that every thread inherits the block. A client gone while
    // written to is the library's to handle, never a signal that ends the board.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);  // Qt SQL finds its drivers through it
    auto parsed = parseBoardCommandLine(app.arguments().mid(1));
    if (const auto* why = failureIn(parsed)) return fail(kBadUsage, why->reason);
    const BoardOptions& options = std::get<BoardOptions>(parsed);
    switch (options.command) {
        case BoardCommand::Help:
            std::printf("%s", qPrintable(boardHelpText()));
            return kCleanEnd;
        case BoardCommand::Version:
            std::printf("zarvel-board %s\n", ZARVEL_VERSION);
            return kCleanEnd;
        case BoardCommand::HashPassword:
            return hashPassword();
        case BoardCommand::Serve:
            break;
    }
    return serve(options, endSignals);
}
