#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "module/Rates.h"
#include "serial/Framing.h"

// The module's serial side: its rate and framing, and the rates the module offers.
namespace zarvel::sim {

using Parity = Framing::Parity;
using StopBits = Framing::StopBits;

struct LineSettings {
    int baud = module::kFactoryRate;
    Framing framing = kFactoryFraming;

    constexpr LineSettings() = default;
    constexpr LineSettings(int rate, const Framing& lineFraming)
        : baud(rate), framing(lineFraming) {}
    // A line written out part by part, in the order it is spoken of: 19200, 8, Even, Two.
    constexpr LineSettings(int rate, int dataBits, Parity parity, StopBits stopBits)
        : baud(rate), framing{dataBits, parity, stopBits} {}

    bool operator==(const LineSettings&) const = default;
};

// The module's factory line: module::kFactoryRate and kFactoryFraming, 9600 8N1.
inline constexpr LineSettings kFactoryLine{module::kFactoryRate, kFactoryFraming};

// The twelve rates of the module's baud registers; register value n selects kModuleRates[n].
inline constexpr const auto& kModuleRates = module::kRateList;

// The register index of a module rate, or nothing when the module does not offer the rate.
std::optional<std::uint16_t> moduleRateIndex(int baud);

// "9600 8N1", "19200 8E2", "4800 8O1.5".
std::string describe(const LineSettings& line);

// Whole milliseconds, rounded up, that `halfCharacters` / 2 characters take on the line (the line
// time of serial/LineTime.h); exact cases stay exact (15 characters at 300 baud: 500 ms).
std::uint64_t lineTimeMs(const LineSettings& line, std::uint64_t halfCharacters);

// Whether a PC end set to `pc` can talk to a module set to `module`, judged by what a
// pseudo-terminal keeps of the PC's settings: the rate and the stop bits. (Linux pseudo-terminals
// always report 8 data bits and no parity, whatever was set.) A PC cannot send 1.5 stop bits at
// 8 data bits; two stop bits is what it uses against a module set to 1.5.
bool linesMatch(const LineSettings& module, const LineSettings& pc);

// "19200 baud, 2 stop bits": the part of a PC's settings that linesMatch compares.
std::string describeRateAndStops(const LineSettings& line);

}  // namespace zarvel::sim
