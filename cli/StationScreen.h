#pragma once

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "records/Attempt.h"

// What a production station shows while it runs: on a terminal one line per port, rewritten in
// place, under them the shift's running count; plain lines when the output is no terminal; one
// JSON object per event with --json. Shared by the ports' threads.
namespace zarvel::cli {

struct ShiftCounts {
    int ok = 0;
    int failed = 0;
    int alreadyDone = 0;
    int interrupted = 0;
};

class StationScreen {
public:
    enum class Form { Terminal, Lines, Json };

    StationScreen(std::ostream& out, Form form, std::vector<std::string> ports, bool bell);

    // A step of a port's work: `event` names it for programs ("waiting", "found", "writing"),
    // `text` says it for people ("writing 3 of 9"); `fields` are added to the JSON object.
    void step(std::size_t port, const QString& event, const std::string& text,
              const QJsonObject& fields = {});
    // An attempt finished: counted, and shown for good (FAILED with the bell unless quiet).
    // `recorded` says whether its record was written: one that was not says NOT RECORDED, with
    // the bell, whatever its result.
    void done(std::size_t port, std::optional<std::uint16_t> randomId,
              records::AttemptResult result, const std::optional<QString>& reason, bool recorded);
    void disconnected(std::size_t port);
    // The shift's counts: a last line, or {"event": "summary", ...}.
    void summary();

    ShiftCounts counts() const;

private:
    void show(std::size_t port, const std::string& text);
    void redraw();
    std::string countText() const;
    void printJson(const QJsonObject& object);

    std::ostream& out_;
    Form form_;
    std::vector<std::string> names_;
    std::vector<std::string> lines_;
    bool bell_;
    mutable std::mutex mutex_;
    ShiftCounts counts_;
    bool drawn_ = false;
};

}  // namespace zarvel::cli
