#pragma once

#include <cstdint>

// The module's register map and the values it and its peers agree on beyond Modbus-RTU framing.
// Shared by the window, the command line and the module simulator so that all speak the same
// values.
namespace zarvel::module {

inline constexpr std::uint8_t kStationAddress = 0x00;

// Writing kResetGuard to kRegResetComm returns the module's serial side to its factory line
// (module/Rates.h: kFactoryRate, kFactoryParityIndex, kFactoryStopBitsIndex); the module echoes
// the request. Writing kRestartGuard to
// kRegRestart restarts the module. The guards keep a stray write from doing either.
inline constexpr std::uint16_t kResetGuard = 0x55AA;
inline constexpr std::uint16_t kRestartGuard = 0xAA55;

inline constexpr std::uint16_t kRegFrameId = 0x0001;
inline constexpr std::uint16_t kRegSerialBaud = 0x001F;       // index into the twelve rate texts
inline constexpr std::uint16_t kRegCanBaud = 0x0020;          // index into the twelve rate texts
inline constexpr std::uint16_t kRegRandomId = 0x0021;         // read only
inline constexpr std::uint16_t kRegSerialStopBits = 0x0022;   // 0 "1.0", 1 "1.5", 2 "2.0"
inline constexpr std::uint16_t kRegSerialParity = 0x0023;     // 0 none, 1 odd, 2 even
inline constexpr std::uint16_t kRegWorkMode = 0x0024;         // 0 Modbus-RTU, 1 transparent
inline constexpr std::uint16_t kRegRestart = 0x0025;          // write only
inline constexpr std::uint16_t kRegCanReplyTimeout = 0x0027;  // milliseconds
inline constexpr std::uint16_t kRegCanFrameType = 0x0028;  // 0 standard, 1 extended; also channel 1
inline constexpr std::uint16_t kRegCanFrameFormat = 0x0029;  // 0 data, 1 remote; also channel 2
// The temperature channels share registers 0x0028 and 0x0029 with the CAN frame type and format.
inline constexpr std::uint16_t kRegChannel1 = kRegCanFrameType;
inline constexpr std::uint16_t kRegChannel2 = kRegCanFrameFormat;
inline constexpr std::uint16_t kRegChannel3 = 0x002A;
inline constexpr std::uint16_t kRegChannel4 = 0x002B;
inline constexpr std::uint16_t kRegResetComm = 0x0109;  // write only
inline constexpr std::uint16_t kRegOffset1 = 0x01F4;    // offsets 1..4 at 0x01F4..0x01F7, tenths

// The search probe: read five registers from 0x0000.
inline constexpr std::uint16_t kRegProbeStart = 0x0000;
inline constexpr std::uint16_t kProbeQuantity = 5;

// Modbus function codes the module serves, and the flag of an exception reply.
inline constexpr std::uint8_t kFunctionRead = 0x03;
inline constexpr std::uint8_t kFunctionWriteOne = 0x06;
inline constexpr std::uint8_t kFunctionWriteMany = 0x10;
inline constexpr std::uint8_t kExceptionFlag = 0x80;

// Modbus exception codes the module answers with.
inline constexpr std::uint8_t kIllegalFunction = 0x01;
inline constexpr std::uint8_t kIllegalDataAddress = 0x02;
inline constexpr std::uint8_t kIllegalDataValue = 0x03;

}  // namespace zarvel::module
