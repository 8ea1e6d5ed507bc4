#pragma once

#include <QString>

#include "platform/OrFailure.h"

// How the records say that they could not be reached, read or written.
namespace zarvel::records {

// Why, in words for people. A failure of a RecordsDatabase or a RecordsReader names the database
// it concerns, once.
struct Failure {
    QString reason;
};

template <class T>
using OrFailure = zarvel::OrFailure<T, Failure>;
using MaybeFailure = zarvel::MaybeFailure<Failure>;

}  // namespace zarvel::records
