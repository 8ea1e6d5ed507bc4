/*
 * Runs a throwaway PostgreSQL 15 cluster for tests. The constructor checks for the binaries, makes
 * a temporary folder (given to nobody when running as root), picks a free loopback port, runs
 * initdb and then starts postgres. The first failure stops that chain and leaves its reason in
 * problem_. stop and start can be called later on the same folder and port, with start watching
 * postmaster.pid for readiness. The destructor stops the server before removing the folder.
 * createDatabase opens a separate admin connection over TCP for each call.
 */
#include "tests/support/PostgresServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace zarvel::testing {

namespace {

// The server programs are looked for only here; if they are absent, the constructor sets
// binariesMissing_ and goes no further.
const std::filesystem::path kBinaries = "/usr/lib/postgresql/15/bin";
constexpr char kSetpriv[] = "/usr/bin/setpriv";
// Bounds how long waitUntilReady watches for the server after each start.
constexpr auto kReadyDeadline = std::chrono::seconds(60);

// A port on 127.0.0.1 that nothing listens on now: the kernel picks it for a socket bound to
// port 0, which is then closed for the server to take.
int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // Binding to port 0 lets the kernel choose a port, and getsockname reads back which one; if
    // either step fails, 0 is returned.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    // Closing the socket frees the chosen port for the server to bind later.
    close(fd);
    return port;
}

// The server refuses to run as root: as root, the programs run as `nobody`, which owns the
// folder.
pid_t spawnAsServerUser(const std::string& program, const std::vector<std::string>& args,
                        int outputFd) {
    // When not root, the program runs directly, with both output streams going to outputFd.
    if (geteuid() != 0) return child_process::spawnChild(program, args, outputFd, outputFd);
    // setpriv sets the real and effective user and group to nobody and nogroup and clears the
    // supplementary groups before running the program; "--" ends setpriv's own options.
    std::vector<std::string> wrapped = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
                                        program};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    return child_process::spawnChild(kSetpriv, wrapped, outputFd, outputFd);
}

int waitForExit(pid_t pid) {
    int status = 0;
    // Blocks until the child ends. A failed wait or an ending by signal gives -1, so only an exit
    // code of 0 reads as success.
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

PostgresServer::PostgresServer(Options options) : options_(options) {
    if (!std::filesystem::exists(kBinaries / "initdb") ||
        !std::filesystem::exists(kBinaries / "postgres")) {
        binariesMissing_ = true;
        problem_ = "PostgreSQL 15 is not installed (" + kBinaries.string() +
                   "): install postgresql-15 (scripts/install-deps.sh)";
        return;
    }
    // mkdtemp replaces the six X's in place, so afterwards pattern holds the path of the created
    // folder.
    char pattern[] = "/tmp/zarvel-pg.XXXXXX";
    if (!mkdtemp(pattern)) {
        problem_ = "cannot make a temporary folder";
        return;
    }
    folder_ = pattern;
    // As root the server programs run as nobody, which must own the folder to write the cluster
    // and the logs there.
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody || chown(pattern, nobody->pw_uid, nobody->pw_gid) != 0) {
            problem_ = "cannot give the temporary folder to the user nobody";
            return;
        }
    }
    // The port is chosen once and kept, so a later stop and start reuse it.
    port_ = freeLoopbackPort();
    // start runs only if initdb succeeded; a failure in either leaves problem_ set and no server
    // running.
    if (makeCluster()) start();
}

PostgresServer::~PostgresServer() {
    stop();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

bool PostgresServer::makeCluster() {
    // initdb writes its output to this file, which is read back into problem_ if initdb fails.
    const int logFd = open((folder_ / "initdb.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = spawnAsServerUser(
        (kBinaries / "initdb").string(),
        {"--pgdata=" + (folder_ / "data").string(), std::string("--username=") + kUser,
         "--auth=trust", "--encoding=UTF8", "--locale=C", "--no-sync", "--no-instructions"},
        logFd);
    // The parent's copy of the log descriptor is closed once the child has been spawned.
    close(logFd);
    if (pid < 0 || waitForExit(pid) != 0) {
        std::ifstream in(folder_ / "initdb.log");
        problem_ = "initdb failed: " + std::string(std::istreambuf_iterator<char>(in), {});
        return false;
    }
    return true;
}

bool PostgresServer::start() {
    // While a server is running (pid_ > 0), start does nothing and reports success.
    if (pid_ > 0) return true;
    // O_APPEND keeps the output of earlier runs across a restart, so log() shows every run.
    const int logFd = open((folder_ / "server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<std::string> args = {"-D", (folder_ / "data").string(), "-h", "127.0.0.1",
                                     "-p", std::to_string(port_),       "-k", folder_.string(),
                                     "-c", "max_connections=100"};
    if (!options_.durable) {
        // Only non-durable servers turn off fsync and synchronous commit; a durable one keeps the
        // server's defaults.
        args.insert(args.end(), {"-c", "fsync=off", "-c", "synchronous_commit=off"});
    }
    pid_ = spawnAsServerUser((kBinaries / "postgres").string(), args, logFd);
    close(logFd);
    if (pid_ < 0) {
        problem_ = "cannot start postgres";
        return false;
    }
    return waitUntilReady();
}

// The server writes "ready" as the last word of postmaster.pid once it accepts connections.
bool PostgresServer::waitUntilReady() {
    const auto deadline = std::chrono::steady_clock::now() + kReadyDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        // WNOHANG checks without blocking whether postgres has already exited. Reaping it here and
        // setting pid_ to -1 keeps stop from signalling a process that is gone.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            problem_ = "postgres ended at its start: " + log();
            return false;
        }
        std::ifstream pidFile(folder_ / "data" / "postmaster.pid");
        std::string line, last;
        // Only the last non-empty line counts. While the file is missing or still being written,
        // it reads as not ready and the loop tries again after 20 ms.
        while (std::getline(pidFile, line)) {
            if (!line.empty()) last = line;
        }
        if (last.find("ready") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    problem_ = "postgres did not become ready: " + log();
    return false;
}

bool PostgresServer::stop() {
    if (pid_ <= 0) return true;
    kill(pid_, SIGINT);  // fast shutdown: open transactions are rolled back, clients cut off
    // Waits until the postmaster has exited, so a following start can reuse the folder and the
    // port.
    waitForExit(pid_);
    pid_ = -1;
    return true;
}

std::string PostgresServer::createDatabase(const std::string& name) {
    // The counter gives each call a fresh name in Qt's registry of database connections.
    static int connections = 0;
    const QString connection = QStringLiteral("zarvel-test-admin-%1").arg(++connections);
    bool created = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(port_);
        db.setUserName(QString::fromLatin1(kUser));
        // Connects to the server's default postgres database, since the new database does not
        // exist yet.
        db.setDatabaseName(QStringLiteral("postgres"));
        if (db.open()) {
            QSqlQuery query(db);
            // The name comes from the test itself; a statement that creates a database takes no
            // bound values.
            created = query.exec(
                QStringLiteral("CREATE DATABASE \"%1\"").arg(QString::fromStdString(name)));
            if (!created) problem_ = query.lastError().text().toStdString();
        } else {
            problem_ = db.lastError().text().toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (!created) return {};
    return std::string("postgresql://") + kUser + "@127.0.0.1:" + std::to_string(port_) + "/" +
           name;
}

std::string PostgresServer::log() const {
    // Reads the whole file, which gives an empty text while the server has not written it yet.
    std::ifstream in(folder_ / "server.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace zarvel::testing
