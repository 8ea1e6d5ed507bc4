#pragma once

#include <cstdint>

// Values of frmMain::PendingCode: which answer the next valid reply is taken to be. The request
// buttons set them, reply handling decodes by them.
namespace zarvel::pending {

inline constexpr std::int32_t kSearch = -1;          // replies belong to a running search
inline constexpr std::int32_t kAcknowledgement = 0;  // a set or restart echo: only logged
inline constexpr std::int32_t kChannel1 = 2;
inline constexpr std::int32_t kChannel2 = 3;
inline constexpr std::int32_t kChannel3 = 4;
inline constexpr std::int32_t kChannel4 = 5;
inline constexpr std::int32_t kAllChannels = 6;
inline constexpr std::int32_t kResetComm = 7;
inline constexpr std::int32_t kRandomId = 8;
inline constexpr std::int32_t kFrameId = 9;
inline constexpr std::int32_t kSerialBaud = 10;
inline constexpr std::int32_t kWorkMode = 11;
inline constexpr std::int32_t kCanBaud = 12;
inline constexpr std::int32_t kCanReplyTimeout = 13;
inline constexpr std::int32_t kCanFrameType = 14;
inline constexpr std::int32_t kCanFrameFormat = 15;
inline constexpr std::int32_t kOffset1 = 31;
inline constexpr std::int32_t kOffset2 = 32;
inline constexpr std::int32_t kOffset3 = 33;
inline constexpr std::int32_t kOffset4 = 34;
inline constexpr std::int32_t kAllOffsets = 35;
inline constexpr std::int32_t kSerialStopBits = 50;
inline constexpr std::int32_t kSerialParity = 51;

}  // namespace zarvel::pending
