#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The frame codec: pure functions over byte frames and their texts. No I/O, no state.
namespace zarvel {

using Bytes = std::vector<std::uint8_t>;

// Thrown by the parsing operations on malformed input. They fail as a whole: a caller never
// receives a partial array.
class CodecError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// CRC-16/MODBUS of the first Nums bytes of Data into crcL (low byte) and crcH (high byte).
// Nums <= 0 covers nothing and gives FF FF. Throws std::out_of_range if Data is shorter than Nums.
void GetCRC(const Bytes& Data, int Nums, std::uint8_t& crcL, std::uint8_t& crcH);

// True when Nums >= 3 and the last two of the first Nums bytes are the CRC (low, high) of the
// bytes before them. A Nums beyond the data is never a valid frame.
bool CheckCRC(const Bytes& Data, int Nums);

// "00 0A FF": two upper-case digits per byte, single spaces between; "" for no bytes.
std::string GetHEXString(const Bytes& bData);

// One byte per hexadecimal token of the text; spaces at either end are ignored.
// Throws CodecError on an empty text, an empty token, a non-hex character or a value above FF.
Bytes GetByteArrForHexString(std::string_view inHexString, std::string_view Delimiter);

// The frame's bytes followed by their CRC, low byte first: a frame as it goes on the line.
Bytes withCrc(Bytes frame);

// The CRC bytes that end a sealed frame.
inline constexpr std::size_t kCrcBytes = 2;

// The bytes of a space-separated request text followed by their CRC, low byte first.
// Throws CodecError as GetByteArrForHexString does.
Bytes GetSealedFrame(std::string_view inHexString);

// The decimal numbers of a comma-separated list ("300,600"), spaces around each ignored.
// Throws CodecError on an empty piece or one that is not a whole number within 32 bits.
std::vector<std::int32_t> initArr_Long(std::string_view sArr);

}  // namespace zarvel
