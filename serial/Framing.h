#pragma once

#include <string>
#include <string_view>

#include "module/Rates.h"

// The character format on the serial line: data bits, parity and stop bits, written the usual
// short way ("8N1", "8E2", "8O1.5"). The command line opens ports with it and the simulator plays
// the module's serial side with it.
namespace zarvel {

struct Framing {
    // In the order of the module's parity and stop-bits registers, so that a register value is
    // the enumerator's number. The module offers 1.5 stop bits; a PC port uses 2 against it.
    enum class Parity { None, Odd, Even };
    enum class StopBits { One, OneAndHalf, Two };

    int dataBits = 8;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;

    // "8N1", "8O2", "8E1.5".
    std::string text() const;
    // "1", "1.5" or "2".
    std::string_view stopBitsText() const;
    // The serial library's mode code (parity | data bits | stop bits); 1.5 stop bits, which the
    // library cannot set, give the code of 2.
    int modeCode() const;

    bool operator==(const Framing&) const = default;
};

// Start bit, data bits, parity bit and stop bits of one character. 1.5 stop bits count as 2: the
// line times built on this are then upper bounds, in whole bits, so exact cases stay exact.
int bitsPerCharacter(const Framing& framing);

// The module's factory framing, where a communication reset returns its serial side (at
// module::kFactoryRate): 8 data bits and the parity and stop bits of the factory register values.
inline constexpr Framing kFactoryFraming{
    8, static_cast<Framing::Parity>(module::kFactoryParityIndex),
    static_cast<Framing::StopBits>(module::kFactoryStopBitsIndex)};
// A framing left at its defaults is the factory one (8N1).
static_assert(kFactoryFraming == Framing{});

}  // namespace zarvel
