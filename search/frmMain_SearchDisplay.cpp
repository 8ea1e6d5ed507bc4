// Placeholder until the search display lands.
#include "console/frmMain.h"

namespace zarvel {

void frmMain::Command1_Click() {}
void frmMain::oAC_StartDetect(std::int32_t, std::int32_t) {}
void frmMain::oAC_EndDetect(std::int32_t, std::int32_t, bool) {}
void frmMain::oAC_RecvData(Bytes&, bool&) {}
void frmMain::oAC_AllOK() {}
void frmMain::connectSearchDisplay() {}

}  // namespace zarvel
