/*
 * Shows a station's per-port progress in one of three forms and counts each finished attempt.
 * Every public method takes `mutex_`, so the ports' threads can call them at once; `show`,
 * `redraw` and `printJson` run with it already held. On a terminal, each port's latest text is
 * kept in `lines_`, and every change redraws the whole block plus the count line over the previous
 * block. In Lines form each change is one plain line, and in Json form each event is one compact
 * JSON object per line.
 */
#include "cli/StationScreen.h"

#include <QJsonDocument>

namespace zarvel::cli {

namespace {

constexpr char kEraseLine[] = "\r\033[K";
constexpr char kBell = '\a';

std::string idText(std::optional<std::uint16_t> randomId) {
    return randomId ? "random ID " + std::to_string(*randomId) : "random ID unknown";
}

QJsonValue idJson(std::optional<std::uint16_t> randomId) {
    return randomId ? QJsonValue(int(*randomId)) : QJsonValue(QJsonValue::Null);
}

}  // namespace

StationScreen::StationScreen(std::ostream& out, Form form, std::vector<std::string> ports,
                             bool bell)
    : out_(out), form_(form), names_(std::move(ports)), lines_(names_.size()), bell_(bell) {}

void StationScreen::printJson(const QJsonObject& object) {
    out_ << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() << '\n'
         << std::flush;
}

std::string StationScreen::countText() const {
    return "shift: " + std::to_string(counts_.ok) + " ok, " + std::to_string(counts_.failed) +
           " failed, " + std::to_string(counts_.alreadyDone) + " already done, " +
           std::to_string(counts_.interrupted) + " interrupted";
}

// The block of port lines and the count, drawn over the block drawn before.
void StationScreen::redraw() {
    // The block is one line per port plus the count line, so with 3 ports the cursor moves up 4
    // lines to the first port line. This is skipped on the first draw, when there is nothing above
    // to overwrite.
    if (drawn_) out_ << "\033[" << lines_.size() + 1 << 'A';
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        // The carriage return and erase-to-end-of-line clear the old text, so a shorter new text
        // leaves no tail of the longer one drawn before.
        out_ << kEraseLine << names_[i] << ": " << lines_[i] << '\n';
    }
    out_ << kEraseLine << countText() << '\n' << std::flush;
    drawn_ = true;
}

// Called with `mutex_` held; the caller has already checked that `port` is in range.
void StationScreen::show(std::size_t port, const std::string& text) {
    if (form_ == Form::Terminal) {
        lines_[port] = text;
        redraw();
    } else {
        out_ << names_[port] << ": " << text << '\n' << std::flush;
    }
}

void StationScreen::step(std::size_t port, const QString& event, const std::string& text,
                         const QJsonObject& fields) {
    const std::lock_guard lock(mutex_);
    // A port outside the names given at construction is ignored, before it can index `names_` or
    // `lines_`.
    if (port >= names_.size()) return;
    if (form_ != Form::Json) return show(port, text);
    QJsonObject object{{"event", event}, {"port", QString::fromStdString(names_[port])}};
    // Inserted after "event" and "port", so a field with either key replaces that value.
    for (auto it = fields.begin(); it != fields.end(); ++it) object.insert(it.key(), it.value());
    printJson(object);
}

void StationScreen::done(std::size_t port, std::optional<std::uint16_t> randomId,
                         records::AttemptResult result, const std::optional<QString>& reason,
                         bool recorded) {
    const std::lock_guard lock(mutex_);
    if (port >= names_.size()) return;
    using records::AttemptResult;
    std::string text;
    // Counting happens in every form, JSON included, and before anything is printed; an
    // out-of-range port was returned above, so it is not counted.
    switch (result) {
        case AttemptResult::Ok:
            ++counts_.ok;
            text = "OK, " + idText(randomId);
            break;
        case AttemptResult::AlreadyDone:
            ++counts_.alreadyDone;
            text = "already done, " + idText(randomId) + ": left untouched";
            break;
        case AttemptResult::Failed:
            ++counts_.failed;
            text = "FAILED, " + idText(randomId);
            break;
        case AttemptResult::Interrupted:
            ++counts_.interrupted;
            text = "interrupted, " + idText(randomId);
            break;
    }
    // Pieces are appended in a fixed order, for example "FAILED, random ID 12, NOT RECORDED:
    // <reason>".
    if (!recorded) text += ", NOT RECORDED";
    if (reason) text += ": " + reason->toStdString();
    if (form_ == Form::Json) {
        printJson({{"event", "done"},
                   {"port", QString::fromStdString(names_[port])},
                   {"random-id", idJson(randomId)},
                   {"result", records::resultWord(result)},
                   {"reason", reason ? QJsonValue(*reason) : QJsonValue(QJsonValue::Null)},
                   {"recorded", recorded}});
        return;
    }
    show(port, text);
    // The bell rings only on a terminal, after the line is drawn, for a failure or for a record
    // that was not written.
    if ((result == AttemptResult::Failed || !recorded) && bell_ && form_ == Form::Terminal) {
        out_ << kBell << std::flush;
    }
}

void StationScreen::disconnected(std::size_t port) {
    // Routed through `step`, so in JSON form it becomes {"event":"disconnected","port":...}.
    step(port, QStringLiteral("disconnected"), "disconnected");
}

void StationScreen::summary() {
    const std::lock_guard lock(mutex_);
    if (form_ == Form::Json) {
        printJson({{"event", "summary"},
                   {"ok", counts_.ok},
                   {"failed", counts_.failed},
                   {"already-done", counts_.alreadyDone},
                   {"interrupted", counts_.interrupted}});
    } else if (form_ == Form::Lines) {
        out_ << countText() << '\n' << std::flush;
    } else {
        // On a terminal the whole block is redrawn, and its last line is the count.
        redraw();
    }
}

// Returns a copy taken under the lock, so it is never read while another thread's `done` is
// changing it.
ShiftCounts StationScreen::counts() const {
    const std::lock_guard lock(mutex_);
    return counts_;
}

}  // namespace zarvel::cli
