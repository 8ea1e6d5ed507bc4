#pragma once

namespace zarvel::testing {

// The control flags (c_cflag) of the latest line-settings request made in this test program, as
// the driver was asked for them. A pseudo-terminal driver forces 8 data bits and no parity
// before anyone can read its settings back, so character formats are checked here.
// Works because the test program is linked with --wrap=ioctl: every ioctl of the code under
// test passes through the recorder on its way to the system.
unsigned lastRequestedControlFlags();

}  // namespace zarvel::testing
