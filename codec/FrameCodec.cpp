/*
 * Turns request texts into byte frames and frames back into text, and seals frames with the Modbus
 * CRC. Hex texts are trimmed, split on the delimiter and parsed token by token, and decimal lists
 * are split on commas. A bad token throws CodecError, so a partial result never escapes. GetCRC is
 * the single CRC routine: CheckCRC and withCrc both call it over the bytes that come before the
 * two CRC bytes.
 */
#include "codec/FrameCodec.h"

#include <limits>

#include "platform/WholeNumber.h"

namespace zarvel {

namespace {

std::vector<std::string_view> splitAll(std::string_view text, std::string_view delimiter) {
    std::vector<std::string_view> pieces;
    // An empty delimiter cannot split, so the whole text is one piece; otherwise adjacent
    // delimiters give empty pieces ("A,,B" gives A, "", B), which the parsers then refuse.
    if (delimiter.empty()) return {text};
    std::size_t start = 0;
    for (std::size_t at = text.find(delimiter); at != std::string_view::npos;
         at = text.find(delimiter, start)) {
        pieces.push_back(text.substr(start, at - start));
        start = at + delimiter.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::string_view trimSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    // find_last_not_of cannot fail here, because first has already found a non-space.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::uint8_t parseHexByte(std::string_view piece) {
    if (piece.empty()) throw CodecError("empty hexadecimal token");
    unsigned value = 0;
    for (const char c : piece) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            throw CodecError("not a hexadecimal token: '" + std::string(piece) + "'");
        value = value * 16 + static_cast<unsigned>(digit);
        // Checked after each digit, so "0100" passes despite its leading zero while "100" fails at
        // its third digit; the check also keeps a long token from overflowing value.
        if (value > 0xFF) throw CodecError("token above FF: '" + std::string(piece) + "'");
    }
    return static_cast<std::uint8_t>(value);
}

// A signed decimal whole number: a sign, then the digits of the one whole-number grammar.
std::int32_t parseDecimal(std::string_view piece) {
    piece = trimSpaces(piece);
    const bool negative = piece.starts_with('-');
    const std::string_view digits = negative || piece.starts_with('+') ? piece.substr(1) : piece;
    // A negative number reaches one further, to -2147483648.
    const std::uint64_t largest =
        std::uint64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0);
    const auto magnitude = readWholeNumber(digits, largest);
    if (!magnitude) {
        throw CodecError("not a whole number within 32 bits: '" + std::string(piece) + "'");
    }
    const auto value = static_cast<std::int64_t>(*magnitude);
    return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

// Modbus-RTU CRC-16: reflected polynomial 0xA001, initial value 0xFFFF, no final XOR,
// delivered low byte first. Bitwise form: frames here are a few dozen bytes.
void GetCRC(const Bytes& Data, int Nums, std::uint8_t& crcL, std::uint8_t& crcH) {
    // A Nums of zero or less skips this check and the loop, leaving FF FF.
    if (Nums > 0 && static_cast<std::size_t>(Nums) > Data.size()) {
        throw std::out_of_range("GetCRC: fewer bytes than the count to cover");
    }
    std::uint32_t crc = 0xFFFF;
    for (int i = 0; i < Nums; ++i) {
        crc ^= Data[static_cast<std::size_t>(i)];
        for (int bit = 0; bit < 8; ++bit) {
            // Shifts right, and when the bit shifted out was 1, XORs in the reflected polynomial.
            crc = (crc & 1u) ? (crc >> 1) ^ 0xA001u : crc >> 1;
        }
    }
    crcL = static_cast<std::uint8_t>(crc & 0xFF);
    crcH = static_cast<std::uint8_t>(crc >> 8);
}

bool CheckCRC(const Bytes& Data, int Nums) {
    // A frame needs at least one data byte plus two CRC bytes; the CRC is taken over the first
    // Nums-2 bytes and compared low byte first.
    if (Nums < 3 || static_cast<std::size_t>(Nums) > Data.size()) return false;
    std::uint8_t crcL = 0, crcH = 0;
    GetCRC(Data, Nums - 2, crcL, crcH);
    return crcL == Data[static_cast<std::size_t>(Nums - 2)] &&
           crcH == Data[static_cast<std::size_t>(Nums - 1)];
}

std::string GetHEXString(const Bytes& bData) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bData.size() * 3);
    for (const std::uint8_t byte : bData) {
        if (!text.empty()) text += ' ';
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

Bytes GetByteArrForHexString(std::string_view inHexString, std::string_view Delimiter) {
    const std::string_view trimmed = trimSpaces(inHexString);
    if (trimmed.empty()) throw CodecError("empty request text");
    Bytes bytes;
    for (const std::string_view piece : splitAll(trimmed, Delimiter)) {
        bytes.push_back(parseHexByte(piece));
    }
    return bytes;
}

Bytes withCrc(Bytes frame) {
    const int n = static_cast<int>(frame.size());
    frame.resize(frame.size() + 2);
    // The CRC reads only the first n bytes, so writing its result into the two slots just appended
    // leaves its input unchanged.
    GetCRC(frame, n, frame[static_cast<std::size_t>(n)], frame[static_cast<std::size_t>(n) + 1]);
    return frame;
}

Bytes GetSealedFrame(std::string_view inHexString) {
    return withCrc(GetByteArrForHexString(inHexString, " "));
}

std::vector<std::int32_t> initArr_Long(std::string_view sArr) {
    std::vector<std::int32_t> values;
    // Any piece that fails to parse throws, so a caller never receives a partial list.
    for (const std::string_view piece : splitAll(sArr, ",")) {
        values.push_back(parseDecimal(piece));
    }
    return values;
}

}  // namespace zarvel
