// The command line's profile reader fed any text: it either refuses the profile with a usage
// error (nothing would be sent) or gives assignments that each name a writable setting, once,
// with a register value the setting takes and prints back to the same value.
#include <QByteArray>
#include <QString>
#include <set>

#include "cli/Profile.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/SettingChecks.h"

using namespace zarvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto read = cli::readProfile(text, QStringLiteral("fuzz.json"));
    if (const cli::Failure* refused = cli::failureIn(read)) {
        FUZZ_CHECK(refused->status == cli::ExitStatus::BadInput);
        FUZZ_CHECK(refused->message.rfind("fuzz.json: ", 0) == 0);
        return 0;
    }
    const cli::Profile& profile = std::get<cli::Profile>(read);
    std::set<const module::Setting*> seen;
    for (const cli::SettingValue& a : profile.assignments) {
        fuzz::checkWritableValue(a.setting, a.raw);
        FUZZ_CHECK(seen.insert(a.setting).second);
    }
    return 0;
}
