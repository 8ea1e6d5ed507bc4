/*
 * Keeps one process-wide set of line-setting tables, filled once by InitLineTables, and answers
 * lookups from them. Each table pairs display names with the serial library's codes at the same
 * index. LookupBaudCode parses the baud names back to numbers to find a rate's code. lineRates
 * filters the module's search list to the rates the library can set, doing so only on its first
 * call.
 */
#include "serial/LineTables.h"

#include "codec/FrameCodec.h"
#include "module/Rates.h"
#include "platform/SerialLibrary.h"
#include "platform/WholeNumber.h"

namespace zarvel {

namespace {

LineTables tables;
bool TablesFilled = false;

}  // namespace

void InitLineTables() {
    if (TablesFilled) return;
    // Reads the first 20 entries of sio::kBaudRates; each name is a rate in decimal text.
    for (std::size_t i = 0; i < tables.baud.names.size(); ++i) {
        tables.baud.names[i] = std::to_string(sio::kBaudRates[i]);
    }
    tables.parity.names = {"None", "Even", "Odd", "Mark", "Space"};
    tables.dataBits.names = {"5", "6", "7", "8"};
    tables.stopBits.names = {"1", "2"};
    // A baud code is simply its position, so the name and the code at one index describe the same
    // rate.
    for (std::size_t i = 0; i < tables.baud.codes.size(); ++i) {
        tables.baud.codes[i] = static_cast<std::int16_t>(i);
    }
    tables.parity.codes = {sio::kParityNone, sio::kParityEven, sio::kParityOdd, sio::kParityMark,
                           sio::kParitySpace};
    tables.dataBits.codes = {sio::kDataBits5, sio::kDataBits6, sio::kDataBits7, sio::kDataBits8};
    tables.stopBits.codes = {sio::kStopBits1, sio::kStopBits2};
    TablesFilled = true;
}

const LineTables& lineTables() { return tables; }

bool lineTablesFilled() { return TablesFilled; }

std::int32_t LookupBaudCode(std::int32_t rate) {
    if (rate < 0) return -1;  // every name is a rate: no sign
    for (std::size_t i = 0; i < tables.baud.names.size(); ++i) {
        // The rate was checked for a sign above, so the unsigned cast keeps its value.
        if (readWholeNumber(tables.baud.names[i]) == static_cast<std::uint64_t>(rate)) {
            return tables.baud.codes[i];
        }
    }
    return -1;
}

const std::vector<int>& lineRates() {
    // A function-local static: the list is built on the first call and reused afterwards.
    static const std::vector<int> rates = [] {
        std::vector<int> usable;
        for (int rate : initArr_Long(module::searchRateList())) {
            if (sio::baudCodeOf(rate)) usable.push_back(rate);
        }
        return usable;
    }();
    return rates;
}

}  // namespace zarvel
