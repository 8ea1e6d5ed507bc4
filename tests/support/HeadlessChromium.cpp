/*
 * Drives a headless Chromium through chromedriver's WebDriver HTTP interface on a loopback port.
 * The constructor checks both binaries, makes a temporary folder and starts chromedriver with HOME
 * and the XDG folders inside it. It then polls /status until the driver is ready and opens a
 * session. Any failure leaves a message in problem_ and session_ empty. Page methods go through
 * sessionCommand, which prefixes the session path, and command, which sends JSON, returns the
 * reply's "value" member and sets lastError_. Teardown deletes the session, ends chromedriver,
 * kills any process still naming the folder, and then removes the folder.
 */
#include "tests/support/HeadlessChromium.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonDocument>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackHttp.h"
#include "tests/support/LoopbackPort.h"

namespace zarvel::testing {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kChromium[] = "/usr/bin/chromium";
constexpr char kChromedriver[] = "/usr/bin/chromedriver";
constexpr char kEnv[] = "/usr/bin/env";
constexpr auto kStartDeadline = std::chrono::seconds(30);
constexpr auto kStopDeadline = std::chrono::seconds(10);
constexpr auto kCommandDeadline = std::chrono::seconds(60);

// The name WebDriver gives an element reference in JSON.
const QString kElementKey = QStringLiteral("element-6066-11e4-a52e-4f735466cecf");

void pause(std::chrono::milliseconds interval) { std::this_thread::sleep_for(interval); }

// Ends a child of this process, politely first; reaps it.
void endChild(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto end = Clock::now() + kStopDeadline;
    while (Clock::now() < end) {
        // Polls every 20 ms for up to 10 s after SIGTERM and then falls back to killChild. Either
        // way pid ends as -1.
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        pause(std::chrono::milliseconds(20));
    }
    child_process::killChild(pid);
}

// The processes whose command line names `text`.
std::vector<pid_t> processesNaming(const std::string& text) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only all-digit entries under /proc are processes; names such as self are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline");
        // The arguments are NUL-separated, so a path is found inside any single argument such as
        // --user-data-dir=.... A process that has vanished yields an empty string and no match.
        const std::string commandLine((std::istreambuf_iterator<char>(in)), {});
        // The name is all digits at this point, so stoi can parse it.
        if (commandLine.find(text) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
}

// What the browser runs with: headless, no sandbox (tests may run as root), and nothing that
// reaches beyond this machine (no background downloads, updates, sync or QUIC probes).
QJsonArray chromiumArguments(const std::filesystem::path& folder, int width, int height) {
    QJsonArray arguments;
    for (const char* flag :
         {"--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
          "--disable-quic", "--no-first-run", "--disable-background-networking",
          "--disable-component-update", "--disable-sync", "--disable-default-apps",
          "--disable-extensions", "--hide-scrollbars", "--force-device-scale-factor=1"}) {
        arguments.append(QString::fromLatin1(flag));
    }
    // The profile lives in the temporary folder, so Chromium's helpers name that folder on their
    // command lines, which endLeftoverBrowsers relies on.
    arguments.append(QStringLiteral("--user-data-dir=") +
                     QString::fromStdString((folder / "profile").string()));
    // The size comes from Options, and scale factor 1 keeps a CSS pixel equal to a device pixel.
    arguments.append(QStringLiteral("--window-size=%1,%2").arg(width).arg(height));
    arguments.append(QStringLiteral("--lang=en-US"));
    return arguments;
}

}  // namespace

HeadlessChromium::HeadlessChromium(Options options) {
    // binariesMissing_ lets a caller tell a missing install from other failures. folder_ stays
    // empty here, so the destructor removes nothing.
    if (::access(kChromium, X_OK) != 0 || ::access(kChromedriver, X_OK) != 0) {
        binariesMissing_ = true;
        problem_ =
            "Chromium or chromedriver is not installed: install chromium and "
            "chromium-driver (scripts/install-deps.sh)";
        return;
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zarvel-chromium-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        problem_ = "cannot make a temporary folder";
        return;
    }
    folder_ = pattern;
    // A session is attempted only once the driver has answered ready.
    if (startDriver()) openSession(options);
}

HeadlessChromium::~HeadlessChromium() {
    // Teardown happens before the folder goes, because the log, the profile and the helpers'
    // command lines all refer to it.
    stopDriver();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

// chromedriver, and the Chromium it starts, keep their configuration, cache and crash reports
// under the temporary folder (HOME and the XDG folders), never in the user's.
bool HeadlessChromium::startDriver() {
    port_ = freeLoopbackPort();
    const std::string folder = folder_.string();
    const int logFd = ::open((folder_ / "chromedriver.log").c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // env sets the variables and then runs chromedriver, and both of its output streams go into
    // the same log file.
    driverPid_ = child_process::spawnChild(
        kEnv,
        {"HOME=" + folder, "XDG_CONFIG_HOME=" + folder + "/config",
         "XDG_CACHE_HOME=" + folder + "/cache", "XDG_DATA_HOME=" + folder + "/data", kChromedriver,
         "--port=" + std::to_string(port_)},
        logFd, logFd);
    if (logFd >= 0) ::close(logFd);
    if (driverPid_ < 0) {
        problem_ = "cannot start chromedriver";
        return false;
    }
    const auto end = Clock::now() + kStartDeadline;
    while (Clock::now() < end) {
        // A driver that exits while starting is reaped here, and its log becomes part of problem_.
        if (::waitpid(driverPid_, nullptr, WNOHANG) == driverPid_) {
            driverPid_ = -1;
            problem_ = "chromedriver ended at its start: " + log();
            return false;
        }
        const HttpReply reply =
            httpRequest(port_, "GET", "/status", {}, {}, std::chrono::seconds(2));
        // The driver counts as ready only when value.ready is true. A refused connection (status
        // 0), another status or an unparsable body all keep the polling going.
        if (reply.status == 200 && QJsonDocument::fromJson(QByteArray::fromStdString(reply.body))
                                       .object()[QStringLiteral("value")]
                                       .toObject()[QStringLiteral("ready")]
                                       .toBool()) {
            return true;
        }
        pause(std::chrono::milliseconds(50));
    }
    problem_ = "chromedriver did not become ready: " + log();
    return false;
}

// Prompts stay open ("ignore"), so that a test sees an alert a page raised instead of having
// it dismissed behind its back.
bool HeadlessChromium::openSession(const Options& options) {
    // options.languages sets the pages' accept-languages preference, while --lang=en-US sets the
    // browser's own language.
    QJsonObject chromeOptions{
        {QStringLiteral("binary"), QString::fromLatin1(kChromium)},
        {QStringLiteral("args"), chromiumArguments(folder_, options.width, options.height)},
        {QStringLiteral("prefs"),
         QJsonObject{{QStringLiteral("intl.accept_languages"), options.languages}}}};
    QJsonObject capabilities{{QStringLiteral("browserName"), QStringLiteral("chrome")},
                             {QStringLiteral("unhandledPromptBehavior"), QStringLiteral("ignore")},
                             {QStringLiteral("goog:chromeOptions"), chromeOptions}};
    // Capabilities under alwaysMatch must all be met for the session to start.
    const Answer answer = command("POST", "/session",
                                  {{QStringLiteral("capabilities"),
                                    QJsonObject{{QStringLiteral("alwaysMatch"), capabilities}}}});
    // An error reply has no sessionId, so session_ stays empty and the check below catches it.
    session_ = answer.value.toObject()[QStringLiteral("sessionId")].toString().toStdString();
    if (!answer.ok || session_.empty()) {
        problem_ = "chromedriver could not start Chromium: " + lastError_.toStdString();
        return false;
    }
    return true;
}

void HeadlessChromium::stopDriver() {
    if (!session_.empty()) {
        // The reply is ignored and session_ is cleared regardless, so a second stopDriver sends no
        // DELETE.
        command("DELETE", "/session/" + session_);
        session_.clear();
    }
    endChild(driverPid_);
    // This runs after chromedriver has ended, because its helpers may only exit once it is gone.
    endLeftoverBrowsers();
}

// Chromium's helpers (its zygotes, the crash handler) may outlive chromedriver for a moment; they
// name the temporary folder on their command lines, and any still there after a grace period is
// killed by its pid.
void HeadlessChromium::endLeftoverBrowsers() const {
    if (folder_.empty()) return;
    const auto end = Clock::now() + kStopDeadline;
    // Waits up to 10 s, polling every 50 ms, for the helpers to exit by themselves before killing
    // those that remain.
    while (Clock::now() < end && !processesNaming(folder_.string()).empty()) {
        pause(std::chrono::milliseconds(50));
    }
    for (const pid_t pid : processesNaming(folder_.string())) ::kill(pid, SIGKILL);
}

std::string HeadlessChromium::log() const {
    std::ifstream in(folder_ / "chromedriver.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

HeadlessChromium::Answer HeadlessChromium::command(const std::string& method,
                                                   const std::string& path,
                                                   const QJsonObject& body) {
    // Only POST sends a body; GET and DELETE send an empty string with the same Content-Type
    // header.
    const std::string json =
        method == "POST" ? QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString() : "";
    const HttpReply reply = httpRequest(port_, method, path, json,
                                        {{"Content-Type", "application/json"}}, kCommandDeadline);
    // Status 0 means no HTTP reply arrived, so reply.problem describes the transport failure and a
    // default Answer is returned.
    if (reply.status == 0) {
        lastError_ = QString::fromStdString(path + ": " + reply.problem);
        return {};
    }
    const QJsonValue value = QJsonDocument::fromJson(QByteArray::fromStdString(reply.body))
                                 .object()[QStringLiteral("value")];
    // WebDriver reports an error as a value object with error and message members. Only the first
    // line of the message is kept.
    if (reply.status != 200) {
        const QJsonObject error = value.toObject();
        lastError_ = QString::fromStdString(path + ": ") +
                     error[QStringLiteral("error")].toString() + QStringLiteral(": ") +
                     error[QStringLiteral("message")].toString().section(QLatin1Char('\n'), 0, 0);
        return {false, value};
    }
    // Clearing on success makes lastError_ always describe the latest command.
    lastError_.clear();
    return {true, value};
}

HeadlessChromium::Answer HeadlessChromium::sessionCommand(const std::string& method,
                                                          const std::string& path,
                                                          const QJsonObject& body) {
    // Without a session nothing is sent, and problem_ says why the session is missing.
    if (session_.empty()) {
        lastError_ = QStringLiteral("no browser session: ") + QString::fromStdString(problem_);
        return {};
    }
    return command(method, "/session/" + session_ + path, body);
}

bool HeadlessChromium::open(const std::string& url) {
    return sessionCommand("POST", "/url", {{QStringLiteral("url"), QString::fromStdString(url)}})
        .ok;
}

QString HeadlessChromium::currentUrl() { return sessionCommand("GET", "/url").value.toString(); }

QStringList HeadlessChromium::findAll(const QString& css, const QString& within) {
    // An empty within searches the whole page; otherwise the search covers descendants of that
    // element reference.
    const std::string path =
        within.isEmpty() ? "/elements" : "/element/" + within.toStdString() + "/elements";
    const Answer answer = sessionCommand("POST", path,
                                         {{QStringLiteral("using"), QStringLiteral("css selector")},
                                          {QStringLiteral("value"), css}});
    QStringList elements;
    // On an error reply the value is an object, so toArray() is empty and so is the list.
    for (const QJsonValue& element : answer.value.toArray()) {
        elements.append(element.toObject()[kElementKey].toString());
    }
    return elements;
}

std::optional<QString> HeadlessChromium::find(const QString& css, const QString& within) {
    const QStringList elements = findAll(css, within);
    if (elements.isEmpty()) {
        // A transport or WebDriver error message is kept; only an empty successful search sets "no
        // element matches".
        if (lastError_.isEmpty()) lastError_ = QStringLiteral("no element matches ") + css;
        return std::nullopt;
    }
    return elements.first();
}

QString HeadlessChromium::text(const QString& element) {
    return sessionCommand("GET", "/element/" + element.toStdString() + "/text").value.toString();
}

std::optional<QString> HeadlessChromium::attribute(const QString& element, const QString& name) {
    const Answer answer = sessionCommand(
        "GET", "/element/" + element.toStdString() + "/attribute/" + name.toStdString());
    // A null value means the attribute is absent, which stays distinct from an empty string.
    if (!answer.ok || answer.value.isNull()) return std::nullopt;
    return answer.value.toString();
}

bool HeadlessChromium::click(const QString& element) {
    return sessionCommand("POST", "/element/" + element.toStdString() + "/click").ok;
}

bool HeadlessChromium::type(const QString& element, const QString& keys) {
    return sessionCommand("POST", "/element/" + element.toStdString() + "/value",
                          {{QStringLiteral("text"), keys}})
        .ok;
}

QJsonValue HeadlessChromium::execute(const QString& script, const QJsonArray& arguments) {
    // The script's return value comes back as value. On failure, value is WebDriver's error object
    // and lastError_ is set.
    return sessionCommand("POST", "/execute/sync",
                          {{QStringLiteral("script"), script}, {QStringLiteral("args"), arguments}})
        .value;
}

std::optional<QString> HeadlessChromium::alertText() {
    const Answer answer = sessionCommand("GET", "/alert/text");
    // Any failure, not only a missing alert, gives nullopt.
    if (!answer.ok) return std::nullopt;  // "no such alert"
    return answer.value.toString();
}

bool HeadlessChromium::dismissAlert() { return sessionCommand("POST", "/alert/dismiss").ok; }

bool HeadlessChromium::setWindowSize(int width, int height) {
    return sessionCommand("POST", "/window/rect",
                          {{QStringLiteral("width"), width}, {QStringLiteral("height"), height}})
        .ok;
}

QByteArray HeadlessChromium::screenshot() {
    // The image arrives base64-encoded; a failed command decodes to an empty array.
    return QByteArray::fromBase64(sessionCommand("GET", "/screenshot").value.toString().toLatin1());
}

bool HeadlessChromium::waitUntil(const std::function<bool()>& condition,
                                 std::chrono::milliseconds deadline) {
    // The condition is checked before the deadline, so even a zero deadline tests it once. Polling
    // every 150 ms can overrun the deadline by one interval plus the condition's own time.
    const auto end = Clock::now() + deadline;
    for (;;) {
        if (condition()) return true;
        if (Clock::now() >= end) return false;
        pause(std::chrono::milliseconds(150));
    }
}

}  // namespace zarvel::testing
