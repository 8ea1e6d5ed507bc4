// The Telnet channel's receiving side, as a serial device server (or anything posing as one)
// might feed it. Two readings of the input:
// - a stream built from the input: runs of line bytes, escaped, between Telnet commands of every
//   kind (option requests, subnegotiations short, oversized and malformed, lone commands), cut
//   into reads at places the input chooses: the line bytes that come out are exactly the runs, in
//   order;
// - the input itself as a raw stream: whatever it holds, the line bytes and the answers that come
//   out are never more than what went in (nothing grows beyond the input), and it never crashes.
#include <vector>

#include "fuzz/FuzzInput.h"
#include "platform/TelnetChannel.h"

using namespace zarvel;
using Bytes = std::vector<std::uint8_t>;
using T = TelnetChannel;

namespace {

constexpr std::uint8_t kNop = 241;

void appendEscaped(const Bytes& bytes, Bytes& stream) {
    const Bytes escaped = T::escape(bytes.data(), bytes.size());
    stream.insert(stream.end(), escaped.begin(), escaped.end());
}

// A subnegotiation with something other than a doubled 0xFF or its end after an IAC inside: an
// option request, a command of its own, another IAC SB, or a stray byte; contents around it,
// escaped, then IAC SE.
void appendMalformedSubnegotiation(fuzz::FuzzInput& input, std::uint8_t option, Bytes& stream) {
    stream.insert(stream.end(), {T::kIac, T::kSb, option});
    appendEscaped(input.bytes(input.byte() % 8), stream);
    const std::uint8_t inside = input.byte();
    stream.push_back(T::kIac);
    if (inside == T::kIac || inside == T::kSe) {
        stream.push_back(kNop);  // those two would make it well-formed
    } else {
        stream.push_back(inside);
    }
    if (inside >= T::kSb && inside <= T::kDont) appendEscaped({input.byte()}, stream);
    appendEscaped(input.bytes(input.byte() % 8), stream);
    stream.insert(stream.end(), {T::kIac, T::kSe});
}

// One Telnet command of a kind the input picks, appended to the stream.
void appendCommand(fuzz::FuzzInput& input, Bytes& stream) {
    const std::uint8_t kind = input.byte();
    const std::uint8_t option = input.byte();
    switch (kind % 5) {
        case 0:  // WILL, WONT, DO, DONT
            stream.insert(stream.end(),
                          {T::kIac, static_cast<std::uint8_t>(T::kWill + kind / 4 % 4), option});
            break;
        case 1: {  // a subnegotiation, its contents escaped, possibly far over the cap
            const std::size_t length = (kind & 0x80) ? 200 + input.byte() * 8 : input.byte() % 16;
            stream.insert(stream.end(), {T::kIac, T::kSb, option});
            appendEscaped(input.bytes(length), stream);
            stream.insert(stream.end(), {T::kIac, T::kSe});
            break;
        }
        case 2:  // a command of its own: NOP, data mark, go-ahead...
            stream.insert(stream.end(), {T::kIac, static_cast<std::uint8_t>(241 + option % 9)});
            break;
        case 3: {  // a confirmation of a com port setting, its value escaped
            stream.insert(stream.end(), {T::kIac, T::kSb, T::kOptionComPort,
                                         static_cast<std::uint8_t>(101 + option % 12), option});
            if (option == T::kIac) stream.push_back(T::kIac);
            stream.insert(stream.end(), {T::kIac, T::kSe});
            break;
        }
        default:
            appendMalformedSubnegotiation(input, option, stream);
            break;
    }
}

// Feeds the stream in reads whose lengths the input picks.
Bytes receiveInPieces(T& channel, const Bytes& stream, fuzz::FuzzInput& input) {
    Bytes data;
    std::size_t at = 0;
    while (at < stream.size()) {
        const std::size_t piece = std::min<std::size_t>(1 + input.byte() % 64, stream.size() - at);
        channel.receive(stream.data() + at, piece, data);
        at += piece;
        channel.takeReplies();
    }
    return data;
}

void checkBuiltStream(const std::uint8_t* bytes, std::size_t size) {
    fuzz::FuzzInput input(bytes, size);
    Bytes stream;
    Bytes expected;
    for (int parts = 0; parts < 64 && !input.empty(); ++parts) {
        const Bytes run = input.bytes(input.byte() % 32);
        expected.insert(expected.end(), run.begin(), run.end());
        const Bytes escaped = T::escape(run.data(), run.size());
        stream.insert(stream.end(), escaped.begin(), escaped.end());
        appendCommand(input, stream);
    }
    T channel;
    FUZZ_CHECK(receiveInPieces(channel, stream, input) == expected);
}

void checkRawStream(const std::uint8_t* bytes, std::size_t size) {
    T channel;
    channel.openingRequests();
    Bytes data;
    channel.receive(bytes, size, data);
    FUZZ_CHECK(data.size() <= size);
    FUZZ_CHECK(channel.takeReplies().size() <= size);
    FUZZ_CHECK(channel.takeReplies().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkBuiltStream(data, size);
    checkRawStream(data, size);
    return 0;
}
