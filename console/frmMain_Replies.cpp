// Placeholder until reply handling lands.
#include "console/frmMain.h"

namespace zarvel {

void frmMain::oComm_OnComm() {}
void frmMain::Timer1_Timer() {}
void frmMain::ParseResponse() {}
void frmMain::byte_to_Integer(float&, std::uint8_t, std::uint8_t) {}

}  // namespace zarvel
