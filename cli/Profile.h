#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

#include "cli/ExitStatus.h"
#include "cli/SettingValue.h"

// Profiles: files of settings that `dump` writes and `apply` reads. A profile is a JSON object;
// either the object `dump` writes (its "settings" member is read, everything else ignored) or a
// plain object of settings ({"serial-parity": "even", "frame-id": 7}).
namespace zarvel::cli {

struct Profile {
    std::vector<SettingValue> assignments;  // in the order the settings are printed
    std::vector<std::string> warnings;      // settings left out, and why
};

// Reads a whole profile; bad input (exit status 2) naming the fault (malformed JSON, an unknown
// setting, a value a setting does not take). random-id, a read-only setting, is ignored; a null
// value (what dump prints for a register value outside the setting's list) leaves that setting out.
OrFailure<Profile> readProfile(const QByteArray& text, const QString& fileName);

// Reads the file; a file that cannot be read is bad input as well.
OrFailure<Profile> readProfileFile(const QString& path);

}  // namespace zarvel::cli
