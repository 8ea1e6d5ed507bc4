// The window's port object cutting received bytes into frames by line silence, fed read chunks
// of any size at any gaps on simulated time: its collection never exceeds its buffer, and every
// byte read comes out once, in order, within the frame it arrived in (a frame longer than the
// buffer keeps its first 20480 bytes).
#include <memory>

#include "fuzz/FuzzInput.h"
#include "serial/cComm.h"
#include "tests/support/FakeSerialLibrary.h"
#include "tests/support/SimulatedClock.h"

using namespace zarvel;

namespace {

constexpr int kPort = 1;

// A chunk of `length` bytes that differ by position in the whole stream, so that a byte lost,
// doubled or moved shows.
Bytes chunkAt(std::size_t streamOffset, std::size_t length, std::uint8_t seed) {
    Bytes chunk(length);
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t at = streamOffset + i;
        chunk[i] = static_cast<std::uint8_t>((at * 131 + (at >> 8) * 7 + seed) & 0xFF);
    }
    return chunk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    testing::SimulatedClock clock(input.word32());  // any start, the tick count's wrap included
    testing::FakeSerialLibrary serial;
    serial.openablePorts.insert(kPort);
    const auto timer = clock.createTimer();
    cComm comm(serial, clock);
    comm.InitObject(*timer);
    FUZZ_CHECK(comm.OpenComm(kPort, 9600, 0, 0) == cComm::kOpened);

    Bytes queued;  // every byte handed to the port, in order
    std::size_t chunks = 0;
    std::size_t frameStart = 0;  // where in `queued` the frame being collected began
    const auto readSoFar = [&] { return queued.size() - serial.bytesUnread(kPort); };
    const Subscription frames = comm.OnComm.connect([&] {
        const std::size_t end = readSoFar();
        const std::size_t kept = std::min(end - frameStart, cComm::kRecvBufferSize);
        const Bytes frame = comm.GetData();
        FUZZ_CHECK(frame == Bytes(queued.begin() + static_cast<std::ptrdiff_t>(frameStart),
                                  queued.begin() + static_cast<std::ptrdiff_t>(frameStart + kept)));
        frameStart = end;
    });

    while (!input.empty()) {
        // A chunk of up to 2047 bytes, then a gap of up to 255 ms.
        const std::size_t length = input.word() & 0x7FF;
        const std::uint8_t seed = input.byte();
        const std::uint8_t gap = input.byte();
        if (length > 0) {
            const Bytes chunk = chunkAt(queued.size(), length, seed);
            queued.insert(queued.end(), chunk.begin(), chunk.end());
            serial.queueRead(kPort, chunk);
            ++chunks;
        }
        for (std::uint8_t ms = 0; ms < gap; ++ms) {
            clock.advance(1);
            FUZZ_CHECK(comm.DataLen() >= 0);
            FUZZ_CHECK(static_cast<std::size_t>(comm.DataLen()) <= cComm::kRecvBufferSize);
        }
    }
    // Long enough for everything left to be read (one queued chunk, or 1024 bytes of it, per
    // poll) and announced.
    const std::size_t settleMs = (chunks + queued.size() / cComm::kReadBufferSize + 4) *
                                 static_cast<std::size_t>(cComm::kPollIntervalMs);
    for (std::size_t ms = 0; ms < settleMs && frameStart < queued.size(); ++ms) clock.advance(1);
    FUZZ_CHECK(serial.bytesUnread(kPort) == 0);
    FUZZ_CHECK(frameStart == queued.size());
    comm.CloseComm();
    return 0;
}
