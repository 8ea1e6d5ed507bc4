#pragma once

#include <functional>

namespace zarvel {

// Work that may take seconds (connecting to a serial device server, waiting for it to confirm a
// line setting), run off the user-interface thread: the work runs on a thread of its own and its
// result comes back on the owner's thread, as a timer's tick does, so the owner's thread goes on
// meanwhile. One piece of work at a time.
class BackgroundTask {
public:
    virtual ~BackgroundTask() = default;

    // Runs `work` off the owner's thread, then `done` with its result on the owner's thread.
    // Only while not running.
    virtual void start(std::function<int()> work, std::function<void(int)> done) = 0;
    // True from start until `done` has been called, or until the work is abandoned.
    virtual bool running() const = 0;
    // Waits for the work to return and drops its result: `done` is never called. The caller makes
    // the work return soon first (by cancelling the serial library's waits).
    virtual void abandon() = 0;
};

}  // namespace zarvel
