#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codec/FrameCodec.h"
#include "platform/Event.h"
#include "tests/support/FakeSerialLibrary.h"
#include "tests/support/SimulatedClock.h"

namespace zarvel::testing {

// The module on one port of the fake serial library, set to one rate. It answers every frame
// written at its rate with a read of five registers (15 bytes), whose last byte arrives once the
// written frame and the answer have crossed the line at 10 bits a byte; the bytes are lost if the
// port has been closed or set to another rate by then, as they would be on a real line.
class SimulatedModule {
public:
    SimulatedModule(SimulatedClock& clock, FakeSerialLibrary& serial, int port, int rate);

    // "00 03 0A 00 01 ... 00 0A" and its CRC.
    static Bytes answer();
    // The rate of the port's last line setting, 0 if none.
    static int lineRate(const FakeSerialLibrary& serial, int port);

private:
    struct Delivery {
        std::unique_ptr<SimulatedTimer> timer;
        Subscription subscription;
    };
    void answerAfter(int ms);

    SimulatedClock& clock_;
    FakeSerialLibrary& serial_;
    int port_;
    int rate_;
    std::vector<Delivery> deliveries_;
};

}  // namespace zarvel::testing
