/*
 * Gives each worker thread its own reader to the records database and reports only changes in
 * reachability. A session reopens its reader when it has none or reads an unchanging file, and
 * reports an open failure to the one DatabaseState that all sessions of a RecordsWorkers share.
 */
#include "board/RecordsWorkers.h"

#include <cstdio>

namespace zarvel::board {

void DatabaseState::reached() {
    std::lock_guard lock(mutex_);
    // Only a change back from unreachable is logged; repeated successes stay silent.
    if (!problem_) return;
    problem_.reset();
    std::fprintf(stderr, "zarvel-board: the records database answers again\n");
}

void DatabaseState::unreachable(const QString& reason) {
    std::lock_guard lock(mutex_);
    // The same reason twice in a row is logged once; a different reason is logged again.
    if (problem_ == reason) return;
    problem_ = reason;
    std::fprintf(stderr, "zarvel-board: the records database cannot be read: %s\n",
                 qPrintable(reason));
}

RecordsSession::RecordsSession(records::DatabaseLocation location, DatabaseState& state)
    : location_(std::move(location)), state_(state) {}

records::OrFailure<records::RecordsReader*> RecordsSession::reader() {
    if (reader_ && !reader_->readsUnchangingFile()) return reader_.get();
    reader_.reset();
    auto opened = records::RecordsReader::open(location_);
    if (const auto* why = failureIn(opened)) {
        state_.unreachable(why->reason);
        return *why;
    }
    reader_ = std::move(std::get<std::unique_ptr<records::RecordsReader>>(opened));
    return reader_.get();
}

// state_ is declared before threads_, so it exists before any session's constructor takes a
// reference to it.
RecordsWorkers::RecordsWorkers(const records::DatabaseLocation& location, int threads)
    : threads_(threads,
               [this, location] { return std::make_unique<RecordsSession>(location, state_); }) {}

}  // namespace zarvel::board
