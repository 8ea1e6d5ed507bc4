// The window's reply path under a long run of good, faulty and unrelated frames: the real main
// window on simulated time with the in-memory serial library, as its tests run it. Each round
// reads one setting whose value on the "module" changes every round, delivers one frame, lets the
// line go quiet and the settle timer run out, and checks what the window shows: after a good
// answer exactly the module's value, after anything else the value shown before or the blank of
// a read that got no answer, never a value the module did not send. The resident set is taken
// after a warm-up and at the end; the traffic log is cleared every 1,000 rounds, as a technician
// presses CLR, so that it does not count as growth (nor does the in-memory library's record of
// its calls).
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "bench/ResidentMemory.h"
#include "codec/FrameCodec.h"
#include "module/RegisterMap.h"
#include "serial/cComm.h"
#include "tests/support/ConsoleFixture.h"
#include "tools/sim/ModuleSimulator.h"

namespace {

using namespace zarvel;
using bench::printFigure;
using sim::sealed;

constexpr int kPort = 1;
constexpr long kFrames = 100000;
constexpr long kWarmUpFrames = 2000;
constexpr long kClearLogEvery = 1000;
// Longer than the 100 ms silence that ends a frame: a split reply arrives as two frames.
constexpr std::uint64_t kSplitGapMs = 200;
// Enough for the line to go quiet and the settle interval to run out after the last byte.
constexpr std::uint64_t kRoundMs = 1000;

using Button = QPushButton* frmMain::*;
using TextBox = QLineEdit* frmMain::*;
using List = QComboBox* frmMain::*;

// A setting the soak reads: its read button, its register, the values the module may hold, and
// where the window shows it (a text box in decimal, or a drop-down's index).
struct ReadTarget {
    const char* name;
    Button button;
    std::uint16_t reg;
    std::uint16_t highest;
    TextBox box = nullptr;
    List list = nullptr;
};

const ReadTarget kTargets[] = {
    {"random ID", &frmMain::Command29, module::kRegRandomId, 0xFFFF, &frmMain::random_ID},
    {"frame ID", &frmMain::Command20, module::kRegFrameId, 0xFFFF, &frmMain::fhGPRSaddr},
    {"CAN reply timeout", &frmMain::Command31, module::kRegCanReplyTimeout, 0xFFFF,
     &frmMain::CAN_rece_Timer},
    {"serial parity", &frmMain::Command55, module::kRegSerialParity, 2, nullptr,
     &frmMain::usart_PS},
    {"work mode", &frmMain::Command30, module::kRegWorkMode, 1, nullptr, &frmMain::Comm_protocol},
    {"CAN baud", &frmMain::Command26, module::kRegCanBaud, 11, nullptr, &frmMain::CAN_BRR},
};

enum class Kind { Good, Faulty, Unrelated };

std::uint8_t hi(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint8_t lo(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

class Soak {
public:
    Soak() : engine_(20261213) {
        fx_.serial.openablePorts = {kPort};
        fx_.serial.useClock(fx_.clock);
        fx_.settings().setValue("Config/Baudrate", "5");
        window_ = &fx_.load();
        window_->cmdOpenPort->click();
    }

    bool portOpen() const { return window_->oComm->PortOpen(); }

    void run() {
        for (long frame = 0; frame < kFrames; ++frame) {
            if (frame == kWarmUpFrames) residentAtStart_ = bench::residentKiB();
            if (frame % kClearLogEvery == 0) {
                window_->Command23->click();
                // The fixture's own record of every library call is no part of the window.
                fx_.serial.clearRecord();
            }
            round();
        }
        residentAtEnd_ = bench::residentKiB();
    }

    void report() const {
        std::printf("window reply path, %ld frames through the main window on simulated time\n",
                    kFrames);
        for (const auto& [name, count] : framesByKind_) printFigure(name, std::to_string(count));
        printFigure("good answers shown correctly",
                    std::to_string(goodShown_) + " of " + std::to_string(goodSent_));
        printFigure("wrong values shown", std::to_string(wrongShown_));
        bench::printResidentGrowth(std::to_string(kWarmUpFrames) + " frames", residentAtStart_,
                                   residentAtEnd_);
        for (const std::string& example : examples_) std::printf("  %s\n", example.c_str());
    }

    bool passed() const { return wrongShown_ == 0 && goodShown_ == goodSent_; }

private:
    std::uint32_t below(std::uint32_t bound) {
        return static_cast<std::uint32_t>(engine_() % bound);
    }

    QString shown(const ReadTarget& t) const {
        if (t.box) return (window_->*t.box)->text();
        return QString::number((window_->*t.list)->currentIndex());
    }
    // The blank a read leaves when no answer comes: a space in a text box, no selection in a
    // drop-down that is blanked, the earlier selection in one that is not.
    bool isBlank(const ReadTarget& t, const QString& text) const {
        return t.box ? text == QStringLiteral(" ") : text == QStringLiteral("-1");
    }

    void round() {
        const ReadTarget& t = kTargets[below(std::size(kTargets))];
        // The module's value differs from what the window shows, so a stale value is caught.
        const QString before = shown(t);
        std::uint16_t value = 0;
        do {
            value = static_cast<std::uint16_t>(below(t.highest + 1u));
        } while (QString::number(value) == before && t.highest > 0);
        const QString expected = QString::number(value);

        const std::uint32_t dice = below(100);
        const Kind kind = dice < 50 ? Kind::Good : dice < 85 ? Kind::Faulty : Kind::Unrelated;
        std::string what;
        if (kind == Kind::Unrelated && below(3) == 0) {
            // A frame that arrives while nothing was asked: it is taken, and must not spoil the
            // next answer.
            what = "unrelated: with no request pending";
            const std::uint16_t other = decoy(t, value);
            deliver({sealed({0x00, 0x03, 0x04, hi(other), lo(other), 0x12, 0x34})});
            ++framesByKind_[what];
            return;
        }
        (window_->*t.button)->click();
        const Bytes good = sealed({0x00, 0x03, 0x02, hi(value), lo(value)});
        if (kind == Kind::Good) {
            what = "good";
            deliver({good});
        } else if (kind == Kind::Faulty) {
            what = faulty(value, good);
        } else {
            what = unrelated(t, value);
        }
        ++framesByKind_[what];

        const QString after = shown(t);
        if (kind == Kind::Good) {
            ++goodSent_;
            if (after == expected) ++goodShown_;
        }
        // A split answer still carries the module's value, so showing it is no fault.
        const bool acceptable = after == before || isBlank(t, after) || after == expected;
        if (!acceptable) {
            ++wrongShown_;
            if (examples_.size() < 5) {
                examples_.push_back(std::string("wrong: ") + t.name + " " + what + " showed " +
                                    after.toStdString() + " (module " + expected.toStdString() +
                                    ", before " + before.toStdString() + ")");
            }
        }
    }

    // Another value the setting can take.
    std::uint16_t decoy(const ReadTarget& t, std::uint16_t value) {
        return static_cast<std::uint16_t>((value + 1 + below(t.highest)) % (t.highest + 1u));
    }

    // The module's answer spoilt in one of the ways a line or a module spoils it.
    std::string faulty(std::uint16_t value, const Bytes& good) {
        switch (below(7)) {
            case 0: {
                Bytes bad = good;
                bad[3 + below(2)] ^= static_cast<std::uint8_t>(1u << below(8));
                deliver({bad});
                return "faulty: a data bit flipped";
            }
            case 1:
                // Passes its own CRC but carries one data byte where two were announced.
                deliver({sealed({0x00, 0x03, 0x02, lo(value)})});
                return "faulty: fewer data bytes than counted";
            case 2:
                deliver({sealed({0x00, 0x03, 0x04, hi(value), lo(value)})});
                return "faulty: byte count too large";
            case 3: {
                const auto middle =
                    good.begin() + 1 + below(static_cast<std::uint32_t>(good.size() - 1));
                deliver({Bytes(good.begin(), middle), Bytes(middle, good.end())}, kSplitGapMs);
                return "faulty: split into two frames";
            }
            case 4: {
                Bytes noisy = {static_cast<std::uint8_t>(below(256)),
                               static_cast<std::uint8_t>(below(256))};
                noisy.insert(noisy.end(), good.begin(), good.end());
                deliver({noisy});
                return "faulty: garbage before the answer";
            }
            case 5:
                deliver({sealed({0x00, 0x83, static_cast<std::uint8_t>(1 + below(4))})});
                return "faulty: exception reply";
            default:
                deliver({Bytes(good.begin(), good.end() - 1 - below(3))});
                return "faulty: cut short";
        }
    }

    // A CRC-valid frame that does not answer the read, carrying a value the module does not hold.
    std::string unrelated(const ReadTarget& t, std::uint16_t value) {
        value = decoy(t, value);
        switch (below(3)) {
            case 0:
                deliver({sealed({0x01, 0x03, 0x02, hi(value), lo(value)})});
                return "unrelated: another station's answer";
            case 1:
                deliver({sealed({0x00, 0x06, hi(t.reg), lo(t.reg), hi(value), lo(value)})});
                return "unrelated: a write's echo";
            default:
                deliver({sealed({0x00, 0x10, 0x01, 0xF4, 0x00, 0x04})});
                return "unrelated: a multiple write's echo";
        }
    }

    // The pieces arrive gapMs apart; the round ends once the window has taken the last one.
    void deliver(const std::vector<Bytes>& pieces, std::uint64_t gapMs = 0) {
        const std::uint64_t start = fx_.clock.now() + 10;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            fx_.serial.queueReadAt(kPort, start + i * gapMs, pieces[i]);
        }
        fx_.clock.advance(kRoundMs + gapMs * pieces.size());
        // What the window posts for later (the log's layout and repaint requests) runs as the
        // program's event loop would run it; simulated time alone never gets to it.
        QCoreApplication::processEvents();
    }

    testing::ConsoleFixture fx_;
    frmMain* window_ = nullptr;
    std::mt19937 engine_;
    std::map<std::string, long> framesByKind_;
    long goodSent_ = 0;
    long goodShown_ = 0;
    long wrongShown_ = 0;
    std::vector<std::string> examples_;
    std::size_t residentAtStart_ = 0;
    std::size_t residentAtEnd_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Soak soak;
    if (!soak.portOpen()) {
        std::fprintf(stderr, "the window did not open its port\n");
        return 1;
    }
    soak.run();
    soak.report();
    return soak.passed() ? 0 : 1;
}
