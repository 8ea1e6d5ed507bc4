#pragma once

#include <stdexcept>
#include <string>
#include <variant>

#include "platform/OrFailure.h"

// The program's exit statuses and the failure a module operation ends with.
namespace zarvel::cli {

enum class ExitStatus {
    Ok = 0,
    Failed = 1,           // anything not named below
    BadInput = 2,         // bad usage or bad input; nothing was sent
    PortUnavailable = 3,  // absent, busy or no permission
    NoReply = 4,          // no valid reply within the timeout (find: no module answered)
    ExceptionReply = 5,   // the module answered with an exception reply
    VerifyMismatch = 6,   // a setting read back differs from what was written
    RecordsFailed = 7,    // the records database cannot be read or written
    Interrupted = 130,    // Ctrl+C
};

inline int exitCode(ExitStatus status) { return static_cast<int>(status); }

struct Failure {
    ExitStatus status = ExitStatus::Failed;
    std::string message;
};

// What a fallible operation gives: its value, or the Failure that stopped it.
template <class T>
using OrFailure = zarvel::OrFailure<T, Failure>;
using MaybeFailure = zarvel::MaybeFailure<Failure>;
using zarvel::failureIn;

// Input that cannot be used: a command line, or the contents of a profile file; the message
// says why. Thrown only inside the command line's parser and the profile reader, whose deep
// helpers refuse with it; parseCommandLine and readProfile give it back as a Failure with
// ExitStatus::BadInput. Everywhere else in cli/ a failure travels one way: as the Failure of an
// OrFailure<T> (MaybeFailure where there is no value to give).
class BadInput : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The status of a run over several ports: that of the first port, in the order given, that
// failed; Ok when none did.
template <class Range>
ExitStatus combinedStatus(const Range& statuses) {
    for (ExitStatus s : statuses) {
        if (s != ExitStatus::Ok) return s;
    }
    return ExitStatus::Ok;
}

}  // namespace zarvel::cli
