/*
 * Adapts the records library to the command line. Its failures become RecordsFailed Failures with
 * one common prefix, and results held in variants are unpacked. settingsObject and randomIdIn read
 * lists of SettingValue.
 */
#include "cli/Records.h"

#include "module/RegisterMap.h"

namespace zarvel::cli {

Failure recordsFailure(const records::Failure& failure) {
    return {ExitStatus::RecordsFailed, "the records database: " + failure.reason.toStdString()};
}

OrFailure<records::DatabaseLocation> databaseLocation(const QString& database) {
    // An empty name selects the default location, and any other name is parsed.
    auto location = database.isEmpty() ? records::defaultDatabaseLocation()
                                       : records::parseDatabaseLocation(database);
    if (const records::Failure* why = failureIn(location)) return recordsFailure(*why);
    return std::get<records::DatabaseLocation>(location);
}

OrFailure<std::unique_ptr<records::RecordsDatabase>> openRecords(
    const records::DatabaseLocation& location) {
    auto opened = records::RecordsDatabase::open(location);
    if (const records::Failure* why = failureIn(opened)) return recordsFailure(*why);
    return std::get<std::unique_ptr<records::RecordsDatabase>>(std::move(opened));
}

QJsonObject settingsObject(const std::vector<SettingValue>& values) {
    QJsonObject settings;
    for (const SettingValue& v : values) {
        // QJsonObject::insert replaces an existing key, so a setting listed twice keeps its last
        // value.
        settings.insert(
            QString::fromUtf8(v.setting->name.data(), qsizetype(v.setting->name.size())),
            settingJson(*v.setting, v.raw));
    }
    return settings;
}

std::optional<std::uint16_t> randomIdIn(const std::vector<SettingValue>& values) {
    for (const SettingValue& v : values) {
        // The first entry for the random-ID register wins, and nullopt means the list has none.
        if (v.setting->reg == module::kRegRandomId) return v.raw;
    }
    return std::nullopt;
}

}  // namespace zarvel::cli
