#include "cli/TraceFile.h"

#include <algorithm>

#include "module/Settings.h"

namespace zarvel::cli {

namespace {

// A field as CSV has it: quoted, quotes doubled, when it holds a separator, a quote or a line
// break.
std::string field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

std::string valueOf(const ModuleReport& report, const module::Setting& setting) {
    const auto& values = report.recorded;
    const auto it = std::find_if(values.begin(), values.end(),
                                 [&](const SettingValue& v) { return v.setting == &setting; });
    if (it == values.end()) return {};
    return module::valueText(setting, it->raw).value_or(std::to_string(it->raw));
}

// random-id first, after the time and the port: it names the module.
std::vector<const module::Setting*> columns() {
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
    const std::string result = report.failure
                                   ? "error " + std::to_string(exitCode(report.failure->status)) +
                                         ": " + report.failure->message
                                   : "ok";
    return row + "," + field(result);
}

}  // namespace zarvel::cli
