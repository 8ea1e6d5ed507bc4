/*
 * Builds the trace's CSV header and rows. Both use `columns()`, so each row's cells line up with
 * the header's names. Every row cell goes through the history's CSV cell quoting.
 */
#include "cli/TraceFile.h"

#include <algorithm>

#include "module/Settings.h"
#include "records/CsvCell.h"

namespace zarvel::cli {

namespace {

// A cell as the history's CSV writes it, safe from being read as a formula too.
std::string field(const std::string& text) {
    return records::csvCell(QString::fromStdString(text)).toStdString();
}

// The recorded value is matched by setting pointer, so `setting` must come from the same table as
// the report's entries. A setting that was not read gives an empty cell. When `valueText` has no
// text for a value, the raw number is written in decimal.
std::string valueOf(const ModuleReport& report, const module::Setting& setting) {
    const auto& values = report.recorded;
    const auto it = std::find_if(values.begin(), values.end(),
                                 [&](const SettingValue& v) { return v.setting == &setting; });
    if (it == values.end()) return {};
    return module::valueText(setting, it->raw).value_or(std::to_string(it->raw));
}

// random-id first, after the time and the port: it names the module.
std::vector<const module::Setting*> columns() {
    // The other settings follow in `allSettings` order; the pointer comparison keeps random-id
    // from appearing twice.
    std::vector<const module::Setting*> order = {module::findSetting("random-id")};
    for (const module::Setting& s : module::allSettings()) {
        if (&s != order.front()) order.push_back(&s);
    }
    return order;
}

}  // namespace

std::string traceHeader() {
    std::string header = "time,port";
    for (const module::Setting* s : columns()) (header += ',') += s->name;
    return header + ",result";
}

std::string traceRow(const QDateTime& time, const ModuleReport& report) {
    std::string row =
        time.toUTC().toString(Qt::ISODate).toStdString() + "," + field(report.port.name);
    for (const module::Setting* s : columns()) (row += ',') += field(valueOf(report, *s));
    // A failure becomes "error N: message", where N is the exit code of its status; `field` quotes
    // it, since the message may hold commas.
    const std::string result = report.failure
                                   ? "error " + std::to_string(exitCode(report.failure->status)) +
                                         ": " + report.failure->message
                                   : "ok";
    return row + "," + field(result);
}

}  // namespace zarvel::cli
