/*
 * Runs a command's reads and writes against one module through a ModuleLink, register by register,
 * in the order given. Each command stores the first failure in report.failure and stops there, so
 * values read or written before it stay in the report. applyProfile reads before writing so that
 * only settings that differ are written, and readForRecord runs after another command without
 * replacing that command's failure.
 */
#include "cli/ModuleActions.h"

#include <algorithm>

#include "cli/SerialLine.h"
#include "module/RegisterMap.h"

namespace zarvel::cli {

namespace {

std::vector<const module::Setting*> everySetting() {
    std::vector<const module::Setting*> all;
    // Pointers to allSettings()'s elements, in its order; readSettings uses this list when no
    // setting is named.
    for (const module::Setting& s : module::allSettings()) all.push_back(&s);
    return all;
}

// Reads into `into`; the failure, if any, is returned and nothing more is read.
MaybeFailure readInto(ModuleLink& link, const std::vector<const module::Setting*>& settings,
                      std::vector<SettingValue>& into) {
    for (const module::Setting* s : settings) {
        const auto r = link.read(s->reg, s->name);
        // Values read before the failing one stay in `into`.
        if (const Failure* f = failureIn(r)) return *f;
        into.push_back({s, std::get<std::uint16_t>(r)});
    }
    return std::nullopt;
}

std::string shown(const module::Setting& s, std::uint16_t raw) {
    // A raw value with no text form, say 517, shows as "register value 517".
    return module::valueText(s, raw).value_or("register value " + std::to_string(raw));
}

// Reads back what was written; a difference is status 6.
MaybeFailure verifyWrites(ModuleLink& link, const std::vector<SettingValue>& written,
                          std::vector<SettingValue>& readBack) {
    for (const SettingValue& a : written) {
        const auto r = link.read(a.setting->reg, a.setting->name);
        if (const Failure* f = failureIn(r)) return *f;
        const std::uint16_t value = std::get<std::uint16_t>(r);
        readBack.push_back({a.setting, value});
        // The mismatching value is pushed before returning, so `readBack` ends with what the
        // module holds; later settings are not checked.
        if (value != a.raw) {
            return Failure{ExitStatus::VerifyMismatch,
                           link.port().name + ": " + std::string(a.setting->name) +
                               " was written as " + shown(*a.setting, a.raw) +
                               " but reads back as " + shown(*a.setting, value)};
        }
    }
    return std::nullopt;
}

MaybeFailure writeAll(ModuleLink& link, const std::vector<SettingValue>& assignments) {
    for (const SettingValue& a : assignments) {
        // A failed write ends the loop; writes already sent are not undone.
        if (auto f = link.write(a.setting->reg, a.raw, a.setting->name)) return f;
    }
    return std::nullopt;
}

}  // namespace

void readSettings(ModuleLink& link, const std::vector<const module::Setting*>& settings,
                  ModuleReport& report) {
    report.failure = readInto(link, settings.empty() ? everySetting() : settings, report.values);
}

void setSettings(ModuleLink& link, const std::vector<SettingValue>& assignments, bool verify,
                 ModuleReport& report) {
    // A failed write skips verifying and adds nothing to report.values.
    if ((report.failure = writeAll(link, assignments))) return;
    if (verify) {
        report.failure = verifyWrites(link, assignments, report.values);
        if (!report.failure) report.done = "written and verified";
        return;
    }
    // Without verify, the report shows the requested values rather than values read from the
    // module.
    for (const SettingValue& a : assignments) report.values.push_back({a.setting, a.raw});
    report.done = "written, not verified";
}

std::vector<Change> profileChanges(const Profile& profile,
                                   const std::vector<SettingValue>& current) {
    std::vector<Change> changes;
    for (const SettingValue& wanted : profile.assignments) {
        // Settings are matched by pointer, so `current` must hold the same Setting objects the
        // profile names; the first match counts.
        const auto held = std::find_if(current.begin(), current.end(), [&](const SettingValue& v) {
            return v.setting == wanted.setting;
        });
        if (held != current.end() && held->raw != wanted.raw) {
            changes.push_back({wanted.setting, held->raw, wanted.raw});
        }
    }
    return changes;
}

MaybeFailure writeChanges(
    ModuleLink& link, const std::vector<Change>& changes, bool verify,
    const std::function<MaybeFailure(std::size_t number, std::size_t total)>& beforeWrite) {
    std::vector<SettingValue> writes;
    for (const Change& c : changes) writes.push_back({c.setting, c.to});
    for (std::size_t i = 0; i < writes.size(); ++i) {
        if (beforeWrite) {
            // The number is 1-based: with three changes, beforeWrite hears (1, 3), (2, 3) and (3,
            // 3), each before its write.
            if (auto held = beforeWrite(i + 1, writes.size())) return held;
        }
        const SettingValue& a = writes[i];
        if (auto f = link.write(a.setting->reg, a.raw, a.setting->name)) return f;
    }
    std::vector<SettingValue> readBack;
    // The read-back values are discarded; only a failure or a mismatch is returned.
    if (verify) return verifyWrites(link, writes, readBack);
    return std::nullopt;
}

void applyProfile(ModuleLink& link, const Profile& profile, bool verify, ModuleReport& report) {
    std::vector<const module::Setting*> named;
    for (const SettingValue& a : profile.assignments) named.push_back(a.setting);
    std::vector<SettingValue> current;
    // Reading first means settings already at the wanted value are not written.
    if ((report.failure = readInto(link, named, current))) return;

    std::vector<Change> changes = profileChanges(profile, current);
    if ((report.failure = writeChanges(link, changes, verify))) return;

    // The report lists the profile's wanted value for every setting, unchanged ones included, not
    // values read back.
    for (const SettingValue& a : profile.assignments) report.values.push_back({a.setting, a.raw});
    report.changes = std::move(changes);
}

void resetCommunication(ModuleLink& link, ModuleReport& report) {
    if ((report.failure =
             link.write(module::kRegResetComm, module::kResetGuard, "the communication reset"))) {
        return;
    }
    report.done =
        "communication parameters reset: the module's serial side is now " + kFactoryLine.text();
}

void restartModule(ModuleLink& link, ModuleReport& report) {
    if ((report.failure = link.write(module::kRegRestart, module::kRestartGuard, "the restart")))
        return;
    report.done = "restarting: serial settings written before take effect now";
}

void readForRecord(ModuleLink& link, ModuleReport& report) {
    // Cleared on each call, so a repeat call does not pile up entries.
    report.recorded.clear();
    const auto failure = readInto(link, everySetting(), report.recorded);
    // An earlier command's failure is kept; a read failure here is recorded only when none came
    // before.
    if (failure && !report.failure) report.failure = failure;
}

}  // namespace zarvel::cli
