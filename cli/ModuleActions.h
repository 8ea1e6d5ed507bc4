#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "cli/ModuleLink.h"
#include "cli/ModuleReport.h"
#include "cli/Profile.h"
#include "cli/SettingValue.h"

// The commands that talk to one module on an open link: each fills a report with what it read,
// wrote and changed, and ends at the first failure.
namespace zarvel::cli {

// Reads the settings (all when none are named) in the order given.
void readSettings(ModuleLink& link, const std::vector<const module::Setting*>& settings,
                  ModuleReport& report);

// Writes in the order given; with `verify`, reads each back and compares (status 6 on a
// difference).
void setSettings(ModuleLink& link, const std::vector<SettingValue>& assignments, bool verify,
                 ModuleReport& report);

// Reads the profile's settings, writes those that differ, verifies them, and lists the changes.
void applyProfile(ModuleLink& link, const Profile& profile, bool verify, ModuleReport& report);

// The profile's settings whose values differ from `current` (settings `current` lacks are left
// out), in the profile's order.
std::vector<Change> profileChanges(const Profile& profile,
                                   const std::vector<SettingValue>& current);

// Writes each change's new value in order and, with `verify`, reads them back and compares
// (status 6 on a difference). `beforeWrite` hears the number of the write about to go out, from
// 1; a failure it gives holds that write back and ends the writing with it.
MaybeFailure writeChanges(
    ModuleLink& link, const std::vector<Change>& changes, bool verify,
    const std::function<MaybeFailure(std::size_t number, std::size_t total)>& beforeWrite = {});

// The communication reset, confirmed by the module's echo of the guard value; the module's
// serial side is then at its factory line (9600 8N1).
void resetCommunication(ModuleLink& link, ModuleReport& report);

// The restart guard write.
void restartModule(ModuleLink& link, ModuleReport& report);

// Every setting, read for the record after a write; what cannot be read stays out.
void readForRecord(ModuleLink& link, ModuleReport& report);

}  // namespace zarvel::cli
