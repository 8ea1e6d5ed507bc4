#pragma once

#include <cstdint>

#include "module/Settings.h"

namespace zarvel::cli {

// One setting and its register value: what `set` and a profile write, and what a read gives.
struct SettingValue {
    const module::Setting* setting = nullptr;
    std::uint16_t raw = 0;

    bool operator==(const SettingValue&) const = default;
};

}  // namespace zarvel::cli
