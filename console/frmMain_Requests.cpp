// Placeholder until the register requests land.
#include "console/frmMain.h"

namespace zarvel {

void frmMain::SendHexCommand(const std::string&) {}
void frmMain::connectRequestButtons() {}

}  // namespace zarvel
