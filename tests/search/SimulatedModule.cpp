/*
 * Drives the module from the fake library's write hook. A write on its port, at its rate,
 * schedules an answer on a simulated timer. When that timer fires, the answer is queued as a read
 * if the port is still open at that rate. Each delivery's timer and listener stay alive in
 * deliveries_.
 */
#include "tests/search/SimulatedModule.h"

#include <cmath>

namespace zarvel::testing {

SimulatedModule::SimulatedModule(SimulatedClock& clock, FakeSerialLibrary& serial, int port,
                                 int rate)
    : clock_(clock), serial_(serial), port_(port), rate_(rate) {
    serial_.onWrite = [this](int port, const std::vector<std::uint8_t>& bytes) {
        if (port != port_ || lineRate(serial_, port) != rate_) return;
        // Example: an 8-byte probe and the 15-byte answer are 230 bits, which at 9600 is 23.96 ms
        // and rounds up to 24 ms.
        const double bits = static_cast<double>((bytes.size() + answer().size()) * 10);
        answerAfter(static_cast<int>(std::ceil(bits * 1000.0 / rate_)));
    };
}

Bytes SimulatedModule::answer() { return GetSealedFrame("00 03 0A 00 01 00 02 00 03 00 04 00 0A"); }

int SimulatedModule::lineRate(const FakeSerialLibrary& serial, int port) {
    int rate = 0;
    for (const auto& call : serial.callsTo("sio_ioctl")) {
        // Later calls overwrite earlier ones, so the port's last ioctl wins; its first argument
        // indexes sio::kBaudRates.
        if (call.port == port) rate = sio::kBaudRates.at(static_cast<std::size_t>(call.args.at(0)));
    }
    return rate;
}

void SimulatedModule::answerAfter(int ms) {
    Delivery delivery{clock_.createTimer(), {}};
    SimulatedTimer* timer = delivery.timer.get();
    delivery.subscription = timer->addListener([this, timer] {
        // One-shot: the timer is disabled before anything is queued, so it never delivers twice.
        timer->setEnabled(false);
        if (serial_.isOpen(port_) && lineRate(serial_, port_) == rate_)
            serial_.queueRead(port_, answer());
    });
    timer->setInterval(ms);
    timer->setEnabled(true);
    deliveries_.push_back(std::move(delivery));
}

}  // namespace zarvel::testing
