// Placeholder until the search engine lands.
#include "search/cAutoComm.h"

namespace zarvel {

cAutoComm::cAutoComm(EventPump pumpEvents) : pumpEvents_(std::move(pumpEvents)) {}
cAutoComm::~cAutoComm() = default;
void cAutoComm::InitComm(cComm&, Timer&, const Bytes&) {}
void cAutoComm::StartAutoDetect() {}
bool cAutoComm::CheckCRC(const Bytes& Data, int Nums) const { return zarvel::CheckCRC(Data, Nums); }
void cAutoComm::GetCRC(const Bytes& Data, int Nums, std::uint8_t& crcL, std::uint8_t& crcH) const {
    zarvel::GetCRC(Data, Nums, crcL, crcH);
}
std::string cAutoComm::GetHEXString(const Bytes& bData) const { return zarvel::GetHEXString(bData); }
Bytes cAutoComm::GetByteArrForHexString(std::string_view t, std::string_view d) const {
    return zarvel::GetByteArrForHexString(t, d);
}
std::int32_t cAutoComm::ComPort() const { return ComPort_; }
std::int32_t cAutoComm::Baudrate() const { return 0; }

}  // namespace zarvel
