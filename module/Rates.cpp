#include "module/Rates.h"

#include <algorithm>

namespace zarvel::module {

std::optional<std::uint16_t> rateIndex(std::int32_t rate) {
    const auto it = std::find(kRateList.begin(), kRateList.end(), rate);
    if (it == kRateList.end()) return std::nullopt;
    return static_cast<std::uint16_t>(it - kRateList.begin());
}

}  // namespace zarvel::module
