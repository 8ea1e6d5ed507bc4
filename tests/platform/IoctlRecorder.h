#pragma once

#include <optional>

namespace zarvel::testing {

// The control flags (c_cflag) of the latest line-settings request made in this test program, as
// the driver was asked for them. A pseudo-terminal driver forces 8 data bits and no parity
// before anyone can read its settings back, so character formats are checked here.
// Works because the test program is linked with --wrap=ioctl: every ioctl of the code under
// test passes through the recorder on its way to the system.
unsigned lastRequestedControlFlags();

// While on, the serial-driver information requests (TIOCGSERIAL, TIOCSSERIAL) on a
// pseudo-terminal succeed as a UART driver's would (its flags start as `flagsFound`) instead of
// failing, and the flags last set are kept and read back. Resets what was kept.
void pretendSerialDriver(bool on, int flagsFound = 0);
// The pretended driver's serial flags now.
int pretendedSerialFlags();
// The flags of the latest TIOCSSERIAL while pretending; empty when none came.
std::optional<int> lastSerialFlagsSet();

}  // namespace zarvel::testing
