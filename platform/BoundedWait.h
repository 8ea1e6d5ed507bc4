#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

namespace zarvel {

// Waiting on descriptors with a bound and a cancel path, as both serial libraries wait: deadlines
// on the monotonic clock, so that a change of the wall clock neither ends a wait early nor makes
// it last.
using Deadline = std::chrono::steady_clock::time_point;

Deadline deadlineAfter(std::int32_t ms);

// The time left until a deadline, for ppoll; zero once it has passed.
timespec timeLeft(Deadline deadline);

// What a wait on one descriptor ended with.
enum class Wait { Ready, TimedOut, Cancelled, Failed };

// What ends a wait early besides its deadline, each turning readable: the library's cancel, which
// ends every wait, and a port's own, which ends that port's waits. A negative descriptor is none.
struct Cancels {
    int library = -1;
    int port = -1;
};

// Waits until `fd` reports one of `events` (or a hang-up or error), the deadline passes or one of
// the cancels turns readable (a negative `fd` is none). A deadline already passed ends the wait
// even when the descriptor is ready: a peer that never stops sending cannot keep a caller's loop
// going.
Wait waitFor(int fd, short events, Cancels cancels, Deadline deadline);

// A cancel that every wait watching it sees at once, and every later one too: an eventfd that is
// made readable and never read back.
class CancelSignal {
public:
    CancelSignal();
    ~CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    // Only write(2): safe in a signal handler.
    void raise() const;
    // What a wait watches; negative when the system gave no eventfd (then nothing cancels).
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

}  // namespace zarvel
