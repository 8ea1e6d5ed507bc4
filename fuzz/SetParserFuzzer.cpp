// The command line's `set NAME=VALUE...` arguments, any text split into arguments at line
// breaks: either a usage error (nothing would be sent) or one assignment per argument, in the
// order given, each naming a writable setting once with a value it takes and prints back the
// same.
#include <QString>
#include <QStringList>
#include <set>

#include "cli/CommandLine.h"
#include "cli/commands/ModuleCommands.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/SettingChecks.h"

using namespace zarvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // After "--" every argument is one of set's, even one that looks like an option ("-h").
    QStringList arguments = {QStringLiteral("set"), QStringLiteral("--")};
    arguments += text.split(QLatin1Char('\n'));
    const auto parsed = cli::parseCommandLine(arguments);
    if (const cli::Failure* refused = cli::failureIn(parsed)) {
        FUZZ_CHECK(refused->status == cli::ExitStatus::BadInput);
        return 0;
    }
    const auto& line = std::get<cli::ParsedCommandLine>(parsed);
    FUZZ_CHECK(line.row == &cli::setCommandRow());
    const auto& options = dynamic_cast<const cli::SetCommand&>(*line.command);
    FUZZ_CHECK(options.assignments.size() == static_cast<std::size_t>(arguments.size() - 2));
    std::set<const module::Setting*> seen;
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        const cli::SettingValue& a = options.assignments[static_cast<std::size_t>(i - 2)];
        fuzz::checkWritableValue(a.setting, a.raw);
        FUZZ_CHECK(seen.insert(a.setting).second);
        // The argument names the setting it was turned into.
        FUZZ_CHECK(arguments[i].startsWith(
            QString::fromUtf8(a.setting->name.data(),
                              static_cast<qsizetype>(a.setting->name.size())) +
            QLatin1Char('=')));
    }
    return 0;
}
