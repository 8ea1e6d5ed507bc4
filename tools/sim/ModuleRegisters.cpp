/*
 * Describes the module's registers in one fixed table sorted by address, and keeps the current
 * values of the readable ones in a map. The constructor seeds that map from the factory values.
 * find looks entries up by binary search, checkWrite judges a request's write against the table,
 * and store sets a value without those checks. Two compile-time checks keep the table sorted,
 * which find needs, and keep every search-probe register readable.
 */
#include "tools/sim/ModuleRegisters.h"

#include <algorithm>
#include <array>

#include "module/Rates.h"
#include "module/RegisterMap.h"

namespace zarvel::sim {

namespace {

namespace mp = zarvel::module;

// Used as a highest value, it lets any 16-bit write through, since checkWrite tests value <=
// highest.
constexpr std::uint16_t kAnyValue = 0xFFFF;

// Sorted by address. The temperatures are tenths of a degree; channels 1 and 2 share their
// registers with the CAN frame type and format, so they read as those settings.
constexpr std::array<RegisterInfo, 22> kMap = {{
    {mp::kRegProbeStart, "device type", Access::ReadOnly, kAnyValue, kDeviceType},
    {mp::kRegFrameId, "frame ID", Access::ReadWrite, kAnyValue, 1},
    {0x0002, "firmware version", Access::ReadOnly, kAnyValue, kFirmwareVersion},
    {0x0003, "hardware revision", Access::ReadOnly, kAnyValue, kHardwareRevision},
    {0x0004, "temperature channels", Access::ReadOnly, kAnyValue, kChannelCount},
    {mp::kRegSerialBaud, "serial baud index", Access::ReadWrite, 11, mp::kBaudIndex9600},
    {mp::kRegCanBaud, "CAN baud index", Access::ReadWrite, 11, mp::kBaudIndex9600},
    {mp::kRegRandomId, "random ID", Access::ReadOnly, kAnyValue, kFactoryRandomId},
    {mp::kRegSerialStopBits, "serial stop bits index", Access::ReadWrite, 2, 0},
    {mp::kRegSerialParity, "serial parity index", Access::ReadWrite, 2, 0},
    {mp::kRegWorkMode, "work mode", Access::ReadWrite, 1, 0},
    {mp::kRegRestart, "restart", Access::WriteOnly, kAnyValue, 0},
    {mp::kRegCanReplyTimeout, "CAN reply timeout", Access::ReadWrite, kAnyValue, 1},
    {mp::kRegCanFrameType, "CAN frame type / channel 1", Access::ReadWrite, 1, 0},
    {mp::kRegCanFrameFormat, "CAN frame format / channel 2", Access::ReadWrite, 1, 0},
    {mp::kRegChannel3, "channel 3", Access::ReadOnly, kAnyValue, 253},
    {mp::kRegChannel4, "channel 4", Access::ReadOnly, kAnyValue, 248},
    {mp::kRegResetComm, "communication reset", Access::WriteOnly, kAnyValue, 0},
    {mp::kRegOffset1, "offset 1", Access::ReadWrite, kAnyValue, 0},
    {mp::kRegOffset1 + 1, "offset 2", Access::ReadWrite, kAnyValue, 0},
    {mp::kRegOffset1 + 2, "offset 3", Access::ReadWrite, kAnyValue, 0},
    {mp::kRegOffset1 + 3, "offset 4", Access::ReadWrite, kAnyValue, 0},
}};

static_assert(std::is_sorted(kMap.begin(), kMap.end(),
                             [](const RegisterInfo& a, const RegisterInfo& b) {
                                 return a.address < b.address;
                             }));

// Every register the search probe reads is in the map and can be read, so the module answers it.
constexpr bool answersSearchProbe() {
    for (int k = 0; k < mp::kProbeQuantity; ++k) {
        const auto reg = static_cast<std::uint16_t>(mp::kRegProbeStart + k);
        const auto it = std::find_if(kMap.begin(), kMap.end(), [reg](const RegisterInfo& info) {
            return info.address == reg;
        });
        // An absent or write-only register anywhere in the probe range fails the build.
        if (it == kMap.end() || it->access == Access::WriteOnly) return false;
    }
    return true;
}
static_assert(answersSearchProbe());

}  // namespace

ModuleRegisters::ModuleRegisters() {
    for (const RegisterInfo& info : kMap) {
        // Write-only registers get no entry, so read reports nothing for them, just as for unknown
        // addresses.
        if (info.access != Access::WriteOnly) values_[info.address] = info.factory;
    }
}

std::span<const RegisterInfo> ModuleRegisters::map() { return kMap; }

const RegisterInfo* ModuleRegisters::find(std::uint16_t address) {
    const auto it = std::lower_bound(
        kMap.begin(), kMap.end(), address,
        [](const RegisterInfo& info, std::uint16_t a) { return info.address < a; });
    // lower_bound lands on the first entry not below the address. For an address that falls
    // between entries, that is a different register, hence the equality test.
    return it != kMap.end() && it->address == address ? &*it : nullptr;
}

std::optional<std::uint16_t> ModuleRegisters::read(std::uint16_t address) const {
    const auto it = values_.find(address);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

ModuleRegisters::WriteCheck ModuleRegisters::checkWrite(std::uint16_t address,
                                                        std::uint16_t value) const {
    const RegisterInfo* info = find(address);
    // A read-only register is refused the same way as one that does not exist.
    if (!info || info->access == Access::ReadOnly) return WriteCheck::NoSuchRegister;
    if (address == mp::kRegRestart) {
        // Guard registers take only their guard value; their highest is not consulted.
        return value == mp::kRestartGuard ? WriteCheck::Ok : WriteCheck::BadValue;
    }
    if (address == mp::kRegResetComm) {
        return value == mp::kResetGuard ? WriteCheck::Ok : WriteCheck::BadValue;
    }
    // For the serial baud index, highest 11 admits the twelve indices 0 to 11; 12 is BadValue.
    return value <= info->highest ? WriteCheck::Ok : WriteCheck::BadValue;
}

bool ModuleRegisters::holdsValue(std::uint16_t address) {
    const RegisterInfo* info = find(address);
    return info && info->access != Access::WriteOnly;
}

void ModuleRegisters::store(std::uint16_t address, std::uint16_t value) {
    // Read-only registers are stored too, which is how the random ID and presets get set; no range
    // check applies.
    if (holdsValue(address)) values_[address] = value;
}

}  // namespace zarvel::sim
