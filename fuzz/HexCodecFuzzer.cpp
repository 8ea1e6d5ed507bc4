// Hexadecimal text and frames: bytes survive a round trip through their text; any text the
// parser takes prints back to the same bytes; a sealed frame passes its CRC check and fails it
// after any single flipped bit.
#include <string>
#include <string_view>

#include "codec/FrameCodec.h"
#include "fuzz/FuzzInput.h"

using namespace zarvel;

namespace {

// The CRC catches every single-bit error; checked on every bit of short frames and on one chosen
// bit of longer ones, so that long inputs stay fast.
void checkSealedFrame(const Bytes& payload, std::size_t chosenBit) {
    const Bytes frame = GetSealedFrame(GetHEXString(payload));
    const int n = static_cast<int>(frame.size());
    FUZZ_CHECK(CheckCRC(frame, n));
    FUZZ_CHECK(Bytes(frame.begin(), frame.end() - 2) == payload);
    const std::size_t bits = frame.size() * 8;
    const bool everyBit = frame.size() <= 32;
    for (std::size_t bit = everyBit ? 0 : chosenBit % bits; bit < bits; ++bit) {
        Bytes flipped = frame;
        flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        FUZZ_CHECK(!CheckCRC(flipped, n));
        if (!everyBit) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(data, data + size);

    // Bytes to text and back.
    const std::string text = GetHEXString(bytes);
    FUZZ_CHECK(text.size() == (bytes.empty() ? 0 : bytes.size() * 3 - 1));
    if (!bytes.empty()) {
        FUZZ_CHECK(GetByteArrForHexString(text, " ") == bytes);
        checkSealedFrame(bytes, size > 0 ? data[0] * 7u + size : 0);
    }

    // The input as text: whatever parses prints back to a text that parses to the same bytes,
    // and parsing fails as a whole or not at all.
    const std::string_view asText(reinterpret_cast<const char*>(data), size);
    try {
        const Bytes parsed = GetByteArrForHexString(asText, " ");
        FUZZ_CHECK(!parsed.empty());
        FUZZ_CHECK(GetByteArrForHexString(GetHEXString(parsed), " ") == parsed);
    } catch (const CodecError&) {
    }
    return 0;
}
