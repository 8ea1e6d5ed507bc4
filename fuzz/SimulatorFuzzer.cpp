// The module simulator's request handling, fed frames of any content (half of them sealed with
// a good CRC so that the requests get past the check) at rising times: it answers only frames
// with a good CRC for its own station, and every answer is a sealed frame from that station
// with the request's function code, or the exception flag on it.
#include "fuzz/FuzzInput.h"
#include "module/RegisterMap.h"
#include "module/Replies.h"
#include "tools/sim/ModuleSimulator.h"

using namespace zarvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    sim::SimulatorSettings settings;
    settings.restartMs = input.byte();
    sim::ModuleSimulator module(settings);
    std::uint64_t now = 0;
    while (!input.empty()) {
        const std::uint8_t shape = input.byte();
        now += input.byte();
        Bytes frame = input.bytes(shape % 64);
        if (shape & 0x80) frame = sim::sealed(frame);
        const sim::Outcome outcome = module.handle(frame, now);
        if (outcome.reply.empty()) continue;

        FUZZ_CHECK(CheckCRC(frame, static_cast<int>(frame.size())));
        FUZZ_CHECK(frame[0] == module::kStationAddress);
        const Bytes& reply = outcome.reply;
        FUZZ_CHECK(CheckCRC(reply, static_cast<int>(reply.size())));
        FUZZ_CHECK(reply[0] == frame[0]);
        FUZZ_CHECK(reply[1] == frame[1] || reply[1] == (frame[1] | module::kExceptionFlag));
        FUZZ_CHECK(module::announcedReplyLength(reply) == reply.size());
        // A request the reply gate understands gets a reply the gate lets through.
        if (const auto expected = module::expectationOf(frame)) {
            const module::Verdict verdict = module::judgeReply(reply, *expected);
            FUZZ_CHECK(verdict == module::Verdict::Answer || verdict == module::Verdict::Exception);
        }
    }
    return 0;
}
