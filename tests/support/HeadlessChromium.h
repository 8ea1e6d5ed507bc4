#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zarvel::testing {

// Debian's Chromium, headless, driven through Debian's chromedriver over WebDriver on loopback, as
// a person's browser for the tests and for the board's screenshot. chromedriver runs on a free
// port of 127.0.0.1 and Chromium on a profile, configuration and cache in a temporary folder of
// its own; both are stopped by their pids when the object goes (the WebDriver session ended
// first, so that chromedriver closes the browser), and every process that still names the folder
// is ended too. Each WebDriver command waits for its answer; a failed one returns an empty value
// and says why in lastError().
class HeadlessChromium {
public:
    struct Options {
        int width = 1280;  // the window, in CSS pixels
        int height = 900;
        // What the browser asks pages in (its Accept-Language), as a user's settings give it.
        QString languages = QStringLiteral("en-US,en");
    };

    HeadlessChromium() : HeadlessChromium(Options{}) {}
    explicit HeadlessChromium(Options options);
    ~HeadlessChromium();
    HeadlessChromium(const HeadlessChromium&) = delete;
    HeadlessChromium& operator=(const HeadlessChromium&) = delete;

    // Empty once a browser session is open; otherwise why not, for a test to skip or fail with.
    const std::string& problem() const { return problem_; }
    bool binariesMissing() const { return binariesMissing_; }

    // Opens the URL and waits until the page has loaded.
    bool open(const std::string& url);
    QString currentUrl();

    // WebDriver element references, found by CSS selector in the page or inside `within`.
    QStringList findAll(const QString& css, const QString& within = {});
    std::optional<QString> find(const QString& css, const QString& within = {});
    // The text as the page shows it (nothing for hidden elements).
    QString text(const QString& element);
    std::optional<QString> attribute(const QString& element, const QString& name);
    bool click(const QString& element);
    bool type(const QString& element, const QString& keys);

    // Runs the script in the page (a function body: `return ...;`) with these arguments.
    QJsonValue execute(const QString& script, const QJsonArray& arguments = {});

    // The text of an open alert, confirm or prompt, if one is open. While it is open, every other
    // command fails; dismissAlert() closes it.
    std::optional<QString> alertText();
    bool dismissAlert();

    bool setWindowSize(int width, int height);
    // The window as PNG bytes.
    QByteArray screenshot();

    // Asks `condition` every 150 ms until it holds or the deadline passes; whether it held.
    static bool waitUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds deadline = std::chrono::seconds(12));

    const QString& lastError() const { return lastError_; }
    // What chromedriver logged, for a failing test's message.
    std::string log() const;

private:
    struct Answer {
        bool ok = false;
        QJsonValue value;
    };
    Answer command(const std::string& method, const std::string& path,
                   const QJsonObject& body = {});
    Answer sessionCommand(const std::string& method, const std::string& path,
                          const QJsonObject& body = {});
    bool startDriver();
    bool openSession(const Options& options);
    void stopDriver();
    void endLeftoverBrowsers() const;

    std::filesystem::path folder_;
    std::uint16_t port_ = 0;
    pid_t driverPid_ = -1;
    std::string session_;
    std::string problem_;
    bool binariesMissing_ = false;
    QString lastError_;
};

}  // namespace zarvel::testing
