/*
 * Turns a JSON profile into assignments of writable settings, ordered as allSettings() lists them,
 * plus warnings for settings left out. readOrRefuse does the work and throws BadInput through
 * refuse at the first fault. readProfile turns that throw into a BadInput Failure. readProfileFile
 * reads the bytes first and uses the path as the name in messages.
 */
#include "cli/Profile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

#include "module/Settings.h"

namespace zarvel::cli {

namespace {

// Every refusal message starts with the file's name, as in "p.json: unknown setting 'x'".
[[noreturn]] void refuse(const QString& fileName, const QString& message) {
    throw BadInput((fileName + QStringLiteral(": ") + message).toStdString());
}

// The value as the text a user would write: numbers in plain decimal (1.5 stays "1.5").
std::optional<QString> valueText(const QJsonValue& value) {
    if (value.isString()) return value.toString();
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Whole numbers below 1e15 are exact in a double and fit qint64, so they print as plain
        // integers (7.0 gives "7"). Every other number goes through 'g' with 15 significant
        // digits.
        if (std::isfinite(number) && number == std::floor(number) && std::abs(number) < 1e15) {
            return QString::number(static_cast<qint64>(number));
        }
        return QString::number(number, 'g', 15);
    }
    // Booleans, arrays, objects and null give no text, and the caller words the refusal.
    return std::nullopt;
}

// The setting's index in allSettings(), found by pointer difference, so setting must point into
// that same array.
std::size_t printOrder(const module::Setting* setting) {
    const auto all = module::allSettings();
    return static_cast<std::size_t>(setting - all.data());
}

}  // namespace

namespace {

// The reader's helpers refuse by throwing BadInput, which readProfile turns into its Failure.
Profile readOrRefuse(const QByteArray& text, const QString& fileName) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        refuse(fileName, QStringLiteral("not a JSON profile: %1 at byte %2")
                             .arg(error.errorString())
                             .arg(error.offset));
    }
    if (!document.isObject()) refuse(fileName, QStringLiteral("a profile is one JSON object"));
    QJsonObject settings = document.object();
    // A dump's object carries its settings under "settings", and only that member is read. An
    // object without that member is taken as the settings themselves.
    if (settings.contains(QLatin1String("settings"))) {
        if (!settings.value(QLatin1String("settings")).isObject()) {
            refuse(fileName, QStringLiteral("\"settings\" is not a JSON object"));
        }
        settings = settings.value(QLatin1String("settings")).toObject();
    }

    Profile profile;
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        const std::string name = it.key().toStdString();
        const module::Setting* setting = module::findSetting(name);
        // Unknown names are refused before the writable check, so a misspelt name fails even where
        // a read-only one would be skipped.
        if (!setting) refuse(fileName, QStringLiteral("unknown setting '%1'").arg(it.key()));
        // Read-only settings such as random-id are skipped without a warning.
        if (!setting->writable) continue;
        if (it.value().isNull()) {
            profile.warnings.push_back(fileName.toStdString() + ": " + name +
                                       " has no value (null) and is left as it is");
            continue;
        }
        const auto valueString = valueText(it.value());
        // This wording covers values valueText cannot turn into text. parseValue may overwrite it
        // with its own reason when it refuses a value.
        std::string why = name + " takes a number or a word, not " +
                          (it.value().isBool() ? "true or false" : "a list or an object");
        std::optional<std::uint16_t> raw;
        if (valueString) raw = module::parseValue(*setting, valueString->toStdString(), &why);
        if (!raw) refuse(fileName, QString::fromStdString(why));
        profile.assignments.push_back({setting, *raw});
    }
    // Sorted so the assignments follow print order whatever key order the JSON object iterates in.
    std::sort(profile.assignments.begin(), profile.assignments.end(),
              [](const SettingValue& a, const SettingValue& b) {
                  return printOrder(a.setting) < printOrder(b.setting);
              });
    return profile;
}

}  // namespace

OrFailure<Profile> readProfile(const QByteArray& text, const QString& fileName) {
    try {
        return readOrRefuse(text, fileName);
    } catch (const BadInput& refused) {
        // Only BadInput is caught, and its message already starts with the file name.
        return Failure{ExitStatus::BadInput, refused.what()};
    }
}

OrFailure<Profile> readProfileFile(const QString& path) {
    QFile file(path);
    // An unreadable file gets the same exit status as a malformed one, with Qt's error text after
    // the path.
    if (!file.open(QIODevice::ReadOnly)) {
        return Failure{
            ExitStatus::BadInput,
            (path + QStringLiteral(": cannot be read: %1").arg(file.errorString())).toStdString()};
    }
    return readProfile(file.readAll(), path);
}

}  // namespace zarvel::cli
