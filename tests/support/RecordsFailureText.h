#pragma once

#include <string>

#include "records/RecordsFailure.h"

namespace zarvel::records {

// The reason a write or a read of the records failed, empty when it did not: for assertions that
// show the reason when they fail (ASSERT_EQ(failureText(db.record(a)), "")).
inline std::string failureText(const MaybeFailure& result) {
    return result ? result->reason.toStdString() : std::string();
}

}  // namespace zarvel::records
