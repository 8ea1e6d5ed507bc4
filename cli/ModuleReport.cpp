/*
 * Turns what a command found or did on a module into two printed forms: a JSON object for programs
 * and lines of text for people. Each setting's raw register value goes through module::valueText
 * or module::numericValue. A value that neither recognises becomes null in JSON, a '?' line in
 * text, and a separate warning from valueWarnings. A failed report still yields JSON with its
 * settings plus an error object, while its text form is empty. jsonLine flattens any of these
 * objects to one compact line.
 */
#include "cli/ModuleReport.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zarvel::cli {

namespace {

// Builds the QString from the view's pointer and length, so a setting name need not end in a null
// character.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// A register value outside the setting's list is shown with its number, so the text form never
// drops a setting: 7 gives '? (register value 7)'.
std::string shownValue(const module::Setting& setting, std::uint16_t raw) {
    if (auto text = module::valueText(setting, raw)) return *text;
    return "? (register value " + std::to_string(raw) + ")";
}

// Pads to at least 20 characters so values line up in a column, but always leaves two spaces after
// a long name: 'serial-baud' (11 characters) grows to 20, and a 25-character name grows to 27.
std::string padded(std::string_view name) {
    std::string text(name);
    text.resize(std::max<std::size_t>(text.size() + 2, 20), ' ');
    return text;
}

}  // namespace

ModuleReport reportFor(PortTarget port, int baud, Framing framing, int station) {
    ModuleReport report;
    report.port = std::move(port);
    report.baud = baud;
    report.framing = framing;
    report.station = station;
    return report;
}

QJsonValue settingJson(const module::Setting& setting, std::uint16_t raw) {
    // A numeric setting whose numericValue gives nothing becomes null too, not the raw number;
    // moduleJson still carries the raw number under 'raw'.
    if (module::isNumeric(setting)) {
        const auto number = module::numericValue(setting, raw);
        return number ? QJsonValue(qint64(*number)) : QJsonValue(QJsonValue::Null);
    }
    const auto text = module::valueText(setting, raw);
    return text ? QJsonValue(QString::fromStdString(*text)) : QJsonValue(QJsonValue::Null);
}

QJsonObject moduleJson(const ModuleReport& report) {
    QJsonObject settings;
    QJsonObject raw;
    // Both objects are keyed by setting name, so a setting that appears twice in values keeps only
    // its later value.
    for (const SettingValue& v : report.values) {
        settings.insert(qs(v.setting->name), settingJson(*v.setting, v.raw));
        raw.insert(qs(v.setting->name), int(v.raw));
    }
    QJsonObject object{
        {"port", QString::fromStdString(report.port.name)},
        {"device", QString::fromStdString(report.port.device)},
        {"baud", report.baud},
        {"framing", QString::fromStdString(report.framing.text())},
        {"station", report.station},
        {"settings", settings},
        {"raw", raw},
    };
    // The key depends on whether changes is set, not on its size: an apply that changed nothing
    // gives an empty 'changed' array rather than no key.
    if (report.changes) {
        QJsonArray changed;
        for (const Change& c : *report.changes) changed.append(qs(c.setting->name));
        object.insert("changed", changed);
    }
    if (report.failure) {
        object.insert("error",
                      QJsonObject{{"code", exitCode(report.failure->status)},
                                  {"message", QString::fromStdString(report.failure->message)}});
    }
    return object;
}

std::string moduleText(const ModuleReport& report) {
    if (report.failure) return {};
    std::string text = report.port.nameAndDevice() + ", " + std::to_string(report.baud) + " " +
                       report.framing.text();
    // Station 0 is left out of the heading, e.g. 'COM3 (/dev/pts/4), 9600 8N1:'.
    if (report.station != 0) text += ", station " + std::to_string(report.station);
    text += ":\n";
    if (!report.done.empty()) text += "  " + report.done + "\n";
    // After apply, the text lists only the changes, each as from -> to, and returns before the
    // values are printed; an empty list prints the 'nothing to change' line instead.
    if (report.changes) {
        if (report.changes->empty())
            text += "  nothing to change: the module matches the profile\n";
        for (const Change& c : *report.changes) {
            text += "  " + padded(c.setting->name) + shownValue(*c.setting, c.from) + " -> " +
                    shownValue(*c.setting, c.to) + "\n";
        }
        return text;
    }
    for (const SettingValue& v : report.values) {
        text += "  " + padded(v.setting->name) + shownValue(*v.setting, v.raw) + "\n";
    }
    return text;
}

// Only values are checked, not recorded, so each setting is warned about at most once per entry in
// values.
std::vector<std::string> valueWarnings(const ModuleReport& report) {
    std::vector<std::string> warnings;
    for (const SettingValue& v : report.values) {
        if (!module::valueText(*v.setting, v.raw)) {
            warnings.push_back(report.port.name + ": " + std::string(v.setting->name) +
                               " holds the register value " + std::to_string(v.raw) +
                               ", which is none of its values");
        }
    }
    return warnings;
}

// random-id is null when the ID could not be read; it is never left out as a key.
QJsonObject foundJson(const FoundModule& found) {
    return QJsonObject{
        {"port", QString::fromStdString(found.port.name)},
        {"device", QString::fromStdString(found.port.device)},
        {"baud", found.baud},
        {"framing", QString::fromStdString(found.framing.text())},
        {"random-id",
         found.randomId ? QJsonValue(int(*found.randomId)) : QJsonValue(QJsonValue::Null)},
    };
}

std::string foundText(const FoundModule& found) {
    std::string text = found.port.nameAndDevice() + ": " + std::to_string(found.baud) + " " +
                       found.framing.text() + ", random ID ";
    // An unread ID prints as 'unknown' rather than being dropped from the line.
    text += found.randomId ? std::to_string(*found.randomId) : std::string("unknown");
    return text;
}

std::string jsonLine(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace zarvel::cli
