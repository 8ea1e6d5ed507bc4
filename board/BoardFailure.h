#pragma once

#include <QString>

#include "platform/OrFailure.h"

// How the board says that a request's value, a file it was given or its own start cannot be
// used. The records' failures stay the records' (records::Failure) until they become a reply.
namespace zarvel::board {

// Why, in words for the user or the client.
struct Failure {
    QString reason;
};

template <class T>
using OrFailure = zarvel::OrFailure<T, Failure>;

}  // namespace zarvel::board
