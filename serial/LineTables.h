#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "module/Rates.h"
#include "platform/SerialLibrary.h"

// Process-wide tables pairing line-setting names with the serial library's codes.
namespace zarvel {

template <std::size_t N>
struct LineTable {
    std::array<std::string, N> names{};
    std::array<std::int16_t, N> codes{};
};

struct LineTables {
    LineTable<20> baud;
    LineTable<5> parity;
    LineTable<4> dataBits;
    LineTable<2> stopBits;
};

// Fills the tables on the first call; later calls return at once.
void InitLineTables();

// The tables as filled (empty until InitLineTables has run).
const LineTables& lineTables();
bool lineTablesFilled();

// The rates a PC serial port and the module share: those of the search list
// (module::searchRateList) that the serial library can set, in the list's order.
const std::vector<int>& lineRates();

// The baud code for a rate in bits per second, or -1 when the rate is not in the baud table.
std::int32_t LookupBaudCode(std::int32_t rate);

// The baud table's code for the module's factory rate, with which a port object's line settings
// start. The table names the library's rates in code order, so this is what
// LookupBaudCode(module::kFactoryRate) gives once the tables are filled.
inline constexpr std::int16_t kFactoryBaudCode =
    static_cast<std::int16_t>(*sio::baudCodeOf(module::kFactoryRate));

}  // namespace zarvel
