// Takes the README's picture of the line's board: a plausible shift of four stations written
// through records/ into an SQLite file of its own, the board started on it, and its page taken
// 1280 pixels wide by the headless Chromium the browser tests use.
//
//     build/tests/board/board_screenshot docs/board.png en
//     build/tests/board/board_screenshot docs/board-zh.png zh
#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>
#include <QtEndian>
#include <array>
#include <iostream>
#include <random>

#include "records/RecordsDatabase.h"
#include "tests/board/BoardProcess.h"
#include "tests/support/HeadlessChromium.h"

namespace {

using zarvel::records::Attempt;
using zarvel::records::AttemptResult;

// The shift, in the board's time zone: from 08:00 to 14:30, with the line stopped for lunch.
const QTimeZone kZone("Asia/Shanghai");
const QDateTime kShiftStart(QDate(2026, 12, 14), QTime(8, 0), kZone);
const QDateTime kShiftEnd(QDate(2026, 12, 14), QTime(14, 30), kZone);
const QDateTime kLunch(QDate(2026, 12, 14), QTime(11, 40), kZone);
constexpr int kLunchMinutes = 30;

// One test bench: when in the shift it starts, the mean seconds between modules on each of its
// ports, and the share of attempts that fail.
struct Station {
    const char* name;
    int startMinute;       // after the shift's start
    int secondsPerModule;  // on each port, on average
    double failRate;
};
constexpr std::array<Station, 4> kStations{{
    {"bench-1", 0, 50, 0.02},
    {"bench-2", 0, 55, 0.05},
    {"bench-3", 10, 60, 0.03},
    {"bench-4", 75, 65, 0.08},  // started late, after a fault was mended
}};
constexpr std::array<const char*, 3> kPorts{"COM3", "COM4", "COM5"};

const QJsonObject kFactory{{"serial-baud", 9600},       {"serial-parity", "none"},
                           {"serial-stop-bits", "1"},   {"can-baud", 9600},
                           {"work-mode", "modbus-rtu"}, {"can-reply-timeout", 0}};
// The settings an Ok or AlreadyDone attempt leaves behind; kFactory holds the same keys at their
// starting values.
const QJsonObject kProfile{{"serial-baud", 115200},      {"serial-parity", "even"},
                           {"serial-stop-bits", "1"},    {"can-baud", 115200},
                           {"work-mode", "transparent"}, {"can-reply-timeout", 50}};

QString failureReason(const QString& port, std::mt19937& random) {
    const std::array<QString, 5> reasons{
        port + QStringLiteral(": read serial-baud: no reply within 324 ms (2 tries)"),
        port + QStringLiteral(": can-baud was written as 115200 but reads back as 9600"),
        port + QStringLiteral(": the module was not found again at 115200 8E1 after its restart"),
        port + QStringLiteral(": write work-mode: the module answered with exception 04 (device "
                              "failure)"),
        port + QStringLiteral(": read frame-id: no reply within 73 ms (2 tries)")};
    // Relative weights of the five reasons in order: out of 16 picks, the first comes 6 times on
    // average and the fourth once.
    const std::array<int, 5> weights{6, 3, 4, 1, 2};
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    return reasons[pick(random)];
}

std::vector<Attempt> shift() {
    // A fixed seed gives the same shift, and so the same picture, on every run. Every draw below,
    // including those in failureReason, comes from this one generator in order, so adding or
    // moving a draw changes every later attempt.
    std::mt19937 random(14972);
    std::vector<Attempt> attempts;
    for (std::size_t s = 0; s < kStations.size(); ++s) {
        const Station& station = kStations[s];
        for (std::size_t p = 0; p < kPorts.size(); ++p) {
            const QString port = QString::fromLatin1(kPorts[p]);
            std::normal_distribution<double> seconds(station.secondsPerModule, 8);
            // Each port begins at its station's start plus 0 to 39 seconds, so the ports of one
            // station are not in step.
            QDateTime time = kShiftStart.addSecs(station.startMinute * 60 + int(random() % 40));
            while (time < kShiftEnd) {
                // Gaps are drawn around the station's mean with a spread of 8 s and are never
                // below 20 s; for bench-1 most gaps fall between 42 and 58 s.
                time = time.addSecs(std::max(20, int(seconds(random))));
                if (time >= kLunch && time < kLunch.addSecs(kLunchMinutes * 60)) {
                    // An attempt that would fall inside the lunch stop moves to its end plus 0 to
                    // 119 seconds, and the next gap counts from there.
                    time = kLunch.addSecs(kLunchMinutes * 60 + int(random() % 120));
                }
                // Checked again because both the gap and the lunch move can carry the time past
                // the end of the shift.
                if (time >= kShiftEnd) break;
                Attempt a;
                a.time = time.toUTC();
                a.station = QString::fromLatin1(station.name);
                a.port = port;
                // Adapter names follow station and port: bench-3 (s = 2) on COM4 (p = 1) is
                // A10K1021.
                a.adapter = QStringLiteral("A10K%1").arg(1000 + 10 * s + p);
                a.randomId = std::uint16_t(random() % 65536);
                a.profile = QStringLiteral("line.json");
                a.profileHash = zarvel::records::profileHash("line.json v3");
                a.before = kFactory;
                // One draw picks the result by bands starting at failRate. For bench-2 (0.05):
                // below 0.05 Failed, below 0.054 Interrupted, below 0.08 AlreadyDone, otherwise
                // Ok.
                const double draw = std::uniform_real_distribution<double>(0, 1)(random);
                if (draw < station.failRate) {
                    a.result = AttemptResult::Failed;
                    a.reason = failureReason(port, random);
                    a.after = kFactory;
                } else if (draw < station.failRate + 0.004) {
                    a.result = AttemptResult::Interrupted;
                    // An interrupted attempt keeps only its before settings; after is left unset.
                    a.reason = port + QStringLiteral(": read can-baud: interrupted");
                } else if (draw < station.failRate + 0.03) {
                    a.result = AttemptResult::AlreadyDone;
                    a.before = kProfile;
                    a.after = kProfile;
                } else {
                    a.result = AttemptResult::Ok;
                    a.after = kProfile;
                }
                // Each attempt lasts 1800 to 4299 ms.
                a.durationMs = 1800 + random() % 2500;
                attempts.push_back(a);
            }
        }
    }
    return attempts;
}

// A PNG's width in pixels, from its header chunk; 0 when the bytes are no PNG.
quint32 pngWidth(const QByteArray& png) {
    // Needs the eight-byte PNG signature and the IHDR chunk. Its width is the big-endian word at
    // offset 16, after the signature and the chunk's length and type.
    if (png.size() < 24 || !png.startsWith("\x89PNG\r\n\x1a\n")) return 0;
    return qFromBigEndian<quint32>(png.constData() + 16);
}

// Prints the reason and gives 1, which main returns as its exit status.
int fail(const std::string& why) {
    std::cerr << "board_screenshot: " << why << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return fail("usage: board_screenshot OUTPUT.png [en|zh]");
    const std::string language = argc > 2 ? argv[2] : "en";

    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("records.sqlite"));
    {
        // The database object lives only inside this block, so it is destroyed before the board
        // opens the same file.
        auto opened = zarvel::records::RecordsDatabase::open(
            {zarvel::records::Engine::Sqlite, file, {}, {}, 5432, {}, {}});
        if (const auto* why = failureIn(opened)) return fail(why->reason.toStdString());
        auto& records = *std::get<std::unique_ptr<zarvel::records::RecordsDatabase>>(opened);
        for (const Attempt& attempt : shift()) {
            if (const auto why = records.record(attempt)) return fail(why->reason.toStdString());
        }
    }

    zarvel::testing::BoardProcess board(
        {"--db", "sqlite:" + file.toStdString(), "--listen", "127.0.0.1:0"},
        {{"TZ=Asia/Shanghai"}});
    if (!board.waitListening()) return fail("the board did not start: " + board.errors());
    zarvel::testing::HeadlessChromium browser;
    if (!browser.problem().empty()) return fail(browser.problem());
    const std::string period = "since=" + kShiftStart.toString(Qt::ISODate).toStdString() +
                               "&until=" + kShiftEnd.toString(Qt::ISODate).toStdString();
    // '=' and '&' stay as they are so the query keeps its pairs. The times' ':' and their offset's
    // '+' are percent-encoded, since a bare '+' in a query reads as a space.
    const std::string page =
        "http://127.0.0.1:" + std::to_string(board.port()) + "/?" +
        QUrl::toPercentEncoding(QString::fromStdString(period), "=&").toStdString() +
        "&lang=" + language;
    if (!browser.open(page)) {
        return fail(browser.lastError().toStdString());
    }
    // The page down to the failures by reason, in one picture: the window as tall as that. (The
    // last 20 attempts below are a long table of much the same rows.)
    const int height =
        browser
            .execute(QStringLiteral(
                "const card = document.querySelector('#reasons').closest('section');"
                "return Math.ceil(card.getBoundingClientRect().bottom + window.scrollY) + 12;"))
            .toInt();
    // The window's size includes what the browser keeps for itself: the page gets the rest.
    const auto pageHeight = [&] {
        return browser.execute(QStringLiteral("return window.innerHeight;")).toInt();
    };
    // The window is set to height first, then grown by what the browser keeps: with height 1500
    // and an inner height of 1400, it becomes 1600 and the page gets 1500. pageHeight runs only
    // after the first resize, as || evaluates left to right.
    if (height <= 0 || !browser.setWindowSize(1280, height) ||
        !browser.setWindowSize(1280, 2 * height - pageHeight())) {
        return fail(browser.lastError().toStdString());
    }
    const QByteArray png = browser.screenshot();
    // The picture must be exactly the width the window was set to.
    if (pngWidth(png) != 1280) return fail("the picture is not 1280 pixels wide");
    QFile out(QString::fromLocal8Bit(argv[1]));
    // An empty screenshot, a file that cannot be opened and a short write all end with status 1.
    if (png.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(png) != png.size()) {
        return fail("cannot write " + std::string(argv[1]) + ": " +
                    browser.lastError().toStdString());
    }
    return 0;
}
