#pragma once

#include <optional>
#include <string>

#include "cli/FindSweep.h"

namespace zarvel {
class SerialLibrary;
class TickSource;
}  // namespace zarvel

namespace zarvel::cli {

// Stores a found module's port and rate as the window's own choices, so that the next "打开" in
// the window opens that port at that rate: the window keeps the position of the port in its list
// of openable ports (made when it opens) and the position of the rate in its rate list. The
// window speaks 8N1 only, and knows ports by COM number only; for anything else nothing is
// stored, nor for a raw TCP server, whose line rate the window cannot set. Returns what was done,
// or why nothing was, and whether it was stored.
struct SaveOutcome {
    bool saved = false;
    std::string message;
};
SaveOutcome saveForWindow(const FoundModule& found, SerialLibrary& library,
                          const TickSource& ticks);

}  // namespace zarvel::cli
