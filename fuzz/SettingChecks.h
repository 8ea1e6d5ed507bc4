#pragma once

#include <string>

#include "fuzz/FuzzInput.h"
#include "module/Rates.h"
#include "module/Settings.h"

namespace zarvel::fuzz {

// A value the command line would write: a writable setting of the table, a register value in
// its list that prints and reads back to itself, and never the rate the serial side refuses.
inline void checkWritableValue(const module::Setting* setting, std::uint16_t raw) {
    FUZZ_CHECK(setting != nullptr);
    FUZZ_CHECK(module::findSetting(setting->name) == setting);
    FUZZ_CHECK(setting->writable);
    const auto text = module::valueText(*setting, raw);
    FUZZ_CHECK(text.has_value());
    FUZZ_CHECK(module::parseValue(*setting, *text) == raw);
    if (setting->refusedRate) {
        FUZZ_CHECK(module::numericValue(*setting, raw) != *setting->refusedRate);
    }
}

}  // namespace zarvel::fuzz
