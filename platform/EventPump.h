#pragma once

#include <functional>

namespace zarvel {

// "Let pending user-interface events run once": the event loop's single pass in the program,
// a hook (or nothing) on simulated time.
using EventPump = std::function<void()>;

}  // namespace zarvel
