#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/ExitStatus.h"
#include "cli/Framing.h"
#include "cli/PortTarget.h"
#include "cli/SettingValue.h"
#include "module/Settings.h"

// What one command did on one module, and how it is printed: as text for a person, as one JSON
// object for a program.
namespace zarvel::cli {

struct Change {
    const module::Setting* setting = nullptr;
    std::uint16_t from = 0;
    std::uint16_t to = 0;
};

struct ModuleReport {
    PortTarget port;
    int baud = 0;
    Framing framing;
    int station = 0;
    std::vector<SettingValue> values;  // as read (get, dump) or after the write (set, apply)
    std::optional<std::vector<Change>> changes;  // apply: what it wrote
    std::string done;                    // what a command did besides reading, for the text form
    std::vector<SettingValue> recorded;  // --record: every setting read after the write
    MaybeFailure failure;

    ExitStatus status() const { return failure ? failure->status : ExitStatus::Ok; }
};

struct FoundModule {
    PortTarget port;
    int baud = 0;
    Framing framing;
    std::optional<std::uint16_t> randomId;  // empty when it could not be read
};

// {"port", "device", "baud", "framing", "random-id"}
QJsonObject foundJson(const FoundModule& found);
// "COM3 (/dev/pts/4): 9600 8N1, random ID 14972"
std::string foundText(const FoundModule& found);

// A report on the module at `port`, talked to at `baud`, `framing` and `station`, with nothing
// done yet.
ModuleReport reportFor(PortTarget port, int baud, Framing framing, int station);

// A setting's value as JSON: a number for numeric settings, a string for the others, null for a
// register value outside the setting's list.
QJsonValue settingJson(const module::Setting& setting, std::uint16_t raw);

// {"port", "device", "baud", "framing", "station", "settings", "raw"}, with "changed" after
// apply and "error": {"code", "message"} after a failure.
QJsonObject moduleJson(const ModuleReport& report);

// The text form: a heading naming the port and line, then one line per setting, or what the
// command did. Empty for a failure (its message goes to standard error).
std::string moduleText(const ModuleReport& report);

// One warning per register value outside its setting's list.
std::vector<std::string> valueWarnings(const ModuleReport& report);

// The line of one JSON object, without the line break.
std::string jsonLine(const QJsonObject& object);

}  // namespace zarvel::cli
