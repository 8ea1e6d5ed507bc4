#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>

// The module's register map: which registers exist, who may read or write them, which values
// they take, and the values they hold.
namespace zarvel::sim {

enum class Access { ReadWrite, ReadOnly, WriteOnly };

struct RegisterInfo {
    std::uint16_t address = 0;
    std::string_view name;
    Access access = Access::ReadWrite;
    std::uint16_t highest = 0xFFFF;  // largest value a write may set
    std::uint16_t factory = 0;       // value at power-up; unused for write-only registers
};

// The identification block that the search probe reads (module::searchProbe: five registers from
// 0x0000). Register 0x0001 in the middle is the frame ID, which the console also reads and writes
// on its own.
inline constexpr std::uint16_t kDeviceType = 0x5A56;       // "ZV"
inline constexpr std::uint16_t kFirmwareVersion = 0x0103;  // V1.03: major high, minor low
inline constexpr std::uint16_t kHardwareRevision = 0x0002;
inline constexpr std::uint16_t kChannelCount = 4;  // temperature channels
inline constexpr std::uint16_t kFactoryRandomId = 0x3A7C;

class ModuleRegisters {
public:
    enum class WriteCheck { Ok, NoSuchRegister, BadValue };

    ModuleRegisters();

    // Every register of the map, by address.
    static std::span<const RegisterInfo> map();
    static const RegisterInfo* find(std::uint16_t address);

    // The value a read returns, or nothing when the register cannot be read.
    std::optional<std::uint16_t> read(std::uint16_t address) const;
    // Whether a request may write `value` to the register. Guard registers accept their guard.
    WriteCheck checkWrite(std::uint16_t address, std::uint16_t value) const;
    // Whether a register holds a value (everything but the write-only commands).
    static bool holdsValue(std::uint16_t address);
    // Stores a value without the checks of a write: for start-up presets and the module's own
    // changes. Ignored for registers that hold no value.
    void store(std::uint16_t address, std::uint16_t value);

private:
    std::map<std::uint16_t, std::uint16_t> values_;
};

}  // namespace zarvel::sim
