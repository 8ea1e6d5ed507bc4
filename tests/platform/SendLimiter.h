#pragma once

#include <cstddef>
#include <optional>

namespace zarvel::testing {

// While a budget is set, the send() calls made on this thread take that many bytes in all and
// then find the socket full (EAGAIN), as a send buffer that fills up in the middle of a command
// does; nothing: sends as usual. Other threads (the tests' servers) are never limited.
// Works because the test program is linked with --wrap=send: every send of the code under test
// passes through the limiter on its way to the system.
void limitSendsOnThisThread(std::optional<std::size_t> budget);

}  // namespace zarvel::testing
