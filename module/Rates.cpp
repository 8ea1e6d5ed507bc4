/*
 * Turns kRateList into the search's comma-separated rate text, skipping kUnusableSerialRate, and
 * maps a rate to the register index it is stored as.
 */
#include "module/Rates.h"

#include <algorithm>

namespace zarvel::module {

const std::string& searchRateList() {
    // Built once, on the first call, and kept for later calls.
    static const std::string list = [] {
        std::string text;
        for (const std::int32_t rate : kRateList) {
            if (rate == kUnusableSerialRate) continue;
            if (!text.empty()) text += ',';
            text += std::to_string(rate);
        }
        return text;
    }();
    return list;
}

std::optional<std::uint16_t> rateIndex(std::int32_t rate) {
    const auto it = std::find(kRateList.begin(), kRateList.end(), rate);
    if (it == kRateList.end()) return std::nullopt;
    // The index is the rate's position in kRateList, so 9600 gives 5.
    return static_cast<std::uint16_t>(it - kRateList.begin());
}

}  // namespace zarvel::module
