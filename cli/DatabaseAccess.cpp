/*
 * Links the command line to the records database. It finds and opens the database and turns every
 * records::Failure into a Failure with exit status 7. It also turns one module's report into the
 * Attempt the records keep. settingsObject and randomIdIn both read the report's recorded
 * settings, so an attempt's random ID and its after-settings come from the same read.
 */
#include "cli/DatabaseAccess.h"

#include <QDateTime>

#include "module/RegisterMap.h"
#include "platform/DeviceIdentity.h"

namespace zarvel::cli {

Failure recordsFailure(const records::Failure& failure) {
    // The reason "cannot open" becomes the message "the records database: cannot open".
    return {ExitStatus::RecordsFailed, "the records database: " + failure.reason.toStdString()};
}

OrFailure<records::DatabaseLocation> databaseLocation(const QString& database) {
    // An empty --db value selects the default location. Either branch yields a location or a
    // records::Failure.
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
        // The name is copied with its explicit length, so no terminating null is needed. A
        // repeated name replaces the earlier entry.
        settings.insert(
            QString::fromUtf8(v.setting->name.data(), qsizetype(v.setting->name.size())),
            settingJson(*v.setting, v.raw));
    }
    return settings;
}

std::optional<std::uint16_t> randomIdIn(const std::vector<SettingValue>& values) {
    for (const SettingValue& v : values) {
        // The first value read from the random-ID register wins; raw is that register's 16-bit
        // value.
        if (v.setting->reg == module::kRegRandomId) return v.raw;
    }
    return std::nullopt;
}

records::Attempt attemptOf(const ModuleReport& report, qint64 durationMs, const QString& station,
                           const QString& profile, const QString& profileHash) {
    records::Attempt a;
    // The time attemptOf is called, in UTC, not the time the attempt began.
    a.time = QDateTime::currentDateTimeUtc();
    a.station = station;
    a.port = QString::fromStdString(report.port.name);
    a.adapter = QString::fromStdString(adapterIdentity(report.port.device));
    a.randomId = randomIdIn(report.recorded);
    a.profile = profile;
    a.profileHash = profileHash;
    // Left unset when nothing was read, so a failure before any read records no settings.
    if (!report.recorded.empty()) a.after = settingsObject(report.recorded);
    a.durationMs = durationMs;
    a.result = records::AttemptResult::Ok;
    if (report.failure) {
        // Only Interrupted is kept apart; every other failure status, whatever its number, is
        // recorded as Failed.
        a.result = report.failure->status == ExitStatus::Interrupted
                       ? records::AttemptResult::Interrupted
                       : records::AttemptResult::Failed;
        a.reason = QString::fromStdString(report.failure->message);
    }
    return a;
}

}  // namespace zarvel::cli
