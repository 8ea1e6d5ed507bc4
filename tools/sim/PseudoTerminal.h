#pragma once

#include <optional>
#include <string>

#include "tools/sim/LineSettings.h"

namespace zarvel::sim {

// A pseudo-terminal whose master side the simulator serves. It keeps a descriptor of the slave
// side open for its whole life: the slave then never counts as closed, so the master does not
// report a hang-up each time the other end closes the port, and the slave's settings survive
// between the other end's opens.
//
// A program that takes the slave exclusively (TIOCEXCL) leaves that mark behind when it closes:
// unlike a real port's, the slave's terminal lives on with the master, and every later open but
// root's would be refused. So the slave is watched for closes, and each one clears the mark.
class PseudoTerminal {
public:
    // Opens a new pseudo-terminal with the slave in raw mode at `line`. Throws std::system_error.
    explicit PseudoTerminal(const LineSettings& line);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Non-blocking.
    int masterFd() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }

    // Becomes readable when some program closes the slave; call releaseClosedPeer() then.
    int closeWatchFd() const { return closeWatch_; }
    // Takes the close notices and lifts the exclusive mark the closing program may have left.
    void releaseClosedPeer();

    // The line settings the other end has set on the slave, read through the master; nothing
    // when they cannot be read. Rates need not be standard ones. Data bits and parity always
    // read 8 and none: the kernel's pseudo-terminal driver overwrites them.
    std::optional<LineSettings> peerLineSettings() const;

private:
    int master_ = -1;
    int heldSlave_ = -1;
    int closeWatch_ = -1;
    std::string slavePath_;
};

}  // namespace zarvel::sim
