#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The rates the module's baud registers index, and the rates a search tries. The window's rate
// drop-downs list kRateList in this order; a register holds the index of its rate here.
namespace zarvel::module {

inline constexpr std::array<std::int32_t, 12> kRateList = {
    300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 43000, 56000, 57600, 115200};

// The module's factory rate, and its index in kRateList.
inline constexpr std::int32_t kFactoryRate = 9600;
inline constexpr std::uint16_t kBaudIndex9600 = 5;
static_assert(kRateList[kBaudIndex9600] == kFactoryRate);

// The rest of the module's factory line, where a communication reset returns its serial side:
// 8 data bits, no parity (parity register 0), one stop bit (stop-bits register 0).
inline constexpr std::uint16_t kFactoryParityIndex = 0;
inline constexpr std::uint16_t kFactoryStopBitsIndex = 0;

// A rate of the list that a PC serial port cannot make: the window turns a choice of it for the
// module's serial side into 9600, and the command line refuses to write it there.
inline constexpr std::int32_t kUnusableSerialRate = 43000;
inline constexpr std::uint16_t kUnusableSerialRateIndex = 8;
static_assert(kRateList[kUnusableSerialRateIndex] == kUnusableSerialRate);

// The rates a search tries, in order, as the number list the search engine reads: the rate
// list without kUnusableSerialRate, "300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200".
const std::string& searchRateList();

// The index of a rate in kRateList, or empty when it is not there.
std::optional<std::uint16_t> rateIndex(std::int32_t rate);

}  // namespace zarvel::module
