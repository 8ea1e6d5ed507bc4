#pragma once

#include <QJsonObject>
#include <QString>
#include <memory>
#include <vector>

#include "cli/ExitStatus.h"
#include "cli/ModuleReport.h"
#include "records/Attempt.h"
#include "records/DatabaseLocation.h"
#include "records/RecordsDatabase.h"

// The records database as the command line reaches it: where it is, opened with every failure
// as exit status 7, and the settings of a report as the records keep them.
namespace zarvel::cli {

// The --db value, or (empty) the default SQLite file.
OrFailure<records::DatabaseLocation> databaseLocation(const QString& database);

// Opens (creating or upgrading the schema) and checks that an attempt can be written.
OrFailure<std::unique_ptr<records::RecordsDatabase>> openRecords(
    const records::DatabaseLocation& location);

// A failure of the records as the command line's: status 7. The records' reason names the
// database already.
Failure recordsFailure(const records::Failure& failure);

// name -> value, as `get --json` prints them under "settings".
QJsonObject settingsObject(const std::vector<SettingValue>& values);

// What set, apply and reset-comm keep of one module in the records: `profile` is the profile
// file's name (apply) or the command itself ("set frame-id=9", "reset-comm").
records::Attempt attemptOf(const ModuleReport& report, qint64 durationMs, const QString& station,
                           const QString& profile, const QString& profileHash);

// The record of a module's random ID among read settings; empty when it was not read.
std::optional<std::uint16_t> randomIdIn(const std::vector<SettingValue>& values);

}  // namespace zarvel::cli
