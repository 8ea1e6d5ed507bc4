/*
 * Reads the board's command line into BoardOptions and gives the usage text. Parsing first sets
 * the command from --help, --version or --hash-password, in that precedence. Only the serve
 * command goes on to check the database location, the listen address and the users and TLS files.
 * The last check refuses an address that is not loopback unless users, certificate and key are all
 * given.
 */
#include "board/BoardOptions.h"

#include <QCommandLineParser>

namespace zarvel::board {

namespace {

// Each option once; the parser reads values through these handles.
struct Options {
    // The value names are what QCommandLineParser shows in its own messages; --listen alone has a
    // default.
    QCommandLineOption db{QStringLiteral("db"), QString(), QStringLiteral("URL")};
    QCommandLineOption listen{QStringLiteral("listen"), QString(), QStringLiteral("HOST:PORT"),
                              QString::fromLatin1(kDefaultListen)};
    QCommandLineOption users{QStringLiteral("users"), QString(), QStringLiteral("FILE")};
    QCommandLineOption tlsCert{QStringLiteral("tls-cert"), QString(), QStringLiteral("FILE")};
    QCommandLineOption tlsKey{QStringLiteral("tls-key"), QString(), QStringLiteral("FILE")};
    QCommandLineOption hashPassword{QStringLiteral("hash-password")};
    QCommandLineOption help{QStringLiteral("help")};
    QCommandLineOption version{QStringLiteral("version")};
};

// What an address beyond this machine still lacks: credentials and encryption both.
MaybeFailure<Failure> unsafeListen(const BoardOptions& options) {
    QStringList missing;
    if (options.usersFile.isEmpty()) missing << QStringLiteral("--users");
    if (options.tlsCert.isEmpty()) missing << QStringLiteral("--tls-cert");
    if (options.tlsKey.isEmpty()) missing << QStringLiteral("--tls-key");
    // A loopback address needs nothing, whatever is missing.
    if (options.listen.loopback() || missing.isEmpty()) return {};
    return Failure{
        QStringLiteral(
            "--listen %1 is reachable from other machines, so the board needs --users and "
            "--tls-cert/--tls-key there; missing: %2")
            .arg(options.listen.text(options.listen.port), missing.join(QStringLiteral(", ")))};
}

}  // namespace

OrFailure<BoardOptions> parseBoardCommandLine(const QStringList& arguments) {
    const Options o;
    QCommandLineParser parser;
    parser.addOptions(
        {o.db, o.listen, o.users, o.tlsCert, o.tlsKey, o.hashPassword, o.help, o.version});
    // QCommandLineParser::parse takes the first element as the program name, so a name is put in
    // front of the real arguments.
    if (!parser.parse(QStringList{QStringLiteral("zarvel-board")} + arguments)) {
        return Failure{parser.errorText()};
    }
    if (!parser.positionalArguments().isEmpty()) {
        return Failure{
            QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().front())};
    }
    BoardOptions options;
    // When several commands are given, help wins over version, and version wins over
    // hash-password.
    if (parser.isSet(o.help))
        options.command = BoardCommand::Help;
    else if (parser.isSet(o.version))
        options.command = BoardCommand::Version;
    else if (parser.isSet(o.hashPassword))
        options.command = BoardCommand::HashPassword;
    // Other commands return before --db and --listen are read, so a bad value there cannot stop
    // --help or --version.
    if (options.command != BoardCommand::Serve) return options;

    auto database = parser.isSet(o.db)
                        ? records::parseDatabaseLocation(parser.value(o.db))
                        : records::defaultDatabaseLocation(records::DefaultFolder::LeaveAlone);
    // The "--db: " prefix tells the user which option the records' reason is about.
    if (const auto* why = failureIn(database))
        return Failure{QStringLiteral("--db: ") + why->reason};
    options.database = std::get<records::DatabaseLocation>(database);
    auto listen = parseListenAddress(parser.value(o.listen));
    // The listen address's own failure is returned as it is, without a prefix.
    if (const auto* why = failureIn(listen)) return *why;
    options.listen = std::get<ListenAddress>(listen);
    options.usersFile = parser.value(o.users);
    options.tlsCert = parser.value(o.tlsCert);
    options.tlsKey = parser.value(o.tlsKey);
    // Checked before unsafeListen, so a lone certificate or key is reported as a mismatched pair
    // even on loopback.
    if (options.tlsCert.isEmpty() != options.tlsKey.isEmpty()) {
        return Failure{
            QStringLiteral("--tls-cert and --tls-key go together: give both or neither")};
    }
    if (MaybeFailure<Failure> unsafe = unsafeListen(options)) return *unsafe;
    return options;
}

// %1 is filled with the same default listen address the --listen option uses, so the two cannot
// disagree.
QString boardHelpText() {
    return QStringLiteral(
               "Usage: zarvel-board [--db URL] [--listen HOST:PORT] [--users FILE]\n"
               "                    [--tls-cert FILE --tls-key FILE]\n"
               "       zarvel-board --hash-password\n"
               "The line's board: a web page and an API over the production line's attempt "
               "records,\n"
               "which it only reads.\n"
               "\n"
               "Options:\n"
               "  --db URL            the records: sqlite:PATH or "
               "postgresql://USER@HOST[:PORT]/DBNAME\n"
               "                      (the password from PGPASSWORD or ~/.pgpass); default: the "
               "SQLite\n"
               "                      file of zarvel-cli, "
               "$XDG_DATA_HOME/zarvel-console/records.sqlite\n"
               "  --listen HOST:PORT  the IP address (IPv6 in brackets) and port to listen on; "
               "default\n"
               "                      %1. An address other machines can reach needs --users\n"
               "                      and --tls-cert/--tls-key.\n"
               "  --users FILE        ask for HTTP Basic credentials, checked against a file of\n"
               "                      NAME:HASH lines (the health check /healthz never asks)\n"
               "  --tls-cert FILE     serve HTTPS with this certificate (PEM)...\n"
               "  --tls-key FILE      ...and its private key (PEM)\n"
               "  --hash-password     read a password on standard input, print its salted hash "
               "for\n"
               "                      a users file (NAME:HASH) and end\n"
               "  --help              show this help and end\n"
               "  --version           show the version and end\n"
               "\n"
               "Pages: / (the line today; ?since=&until= another period), /attempts, /modules/ID.\n"
               "API: /api/summary, /api/attempts, /api/modules/ID; downloads: /attempts.csv,\n"
               "/attempts.json; health: /healthz. Times are ISO 8601, UTC unless they carry an "
               "offset.\n"
               "\n"
               "Exit status: 0 ended by SIGTERM or Ctrl+C; 1 could not start (the port in use, a\n"
               "certificate, key or users file that cannot be used); 2 bad usage, or an address "
               "beyond\n"
               "this machine without credentials and TLS.\n")
        .arg(QString::fromLatin1(kDefaultListen));
}

}  // namespace zarvel::board
