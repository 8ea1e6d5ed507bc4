#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "board/JobThreads.h"
#include "records/DatabaseLocation.h"
#include "records/RecordsReader.h"

// The threads that read the records for the board, each with its own read-only connection,
// opened when first needed and again after a failure: a database that was away is reached again
// by the next request, with nothing else to do.
namespace zarvel::board {

// Whether the records could be reached, as the last reading found, told on standard error (the
// journal) only when it changes.
class DatabaseState {
public:
    void reached();
    void unreachable(const QString& reason);

private:
    std::mutex mutex_;
    std::optional<QString> problem_;
};

// One worker thread's connection to the records.
class RecordsSession {
public:
    RecordsSession(records::DatabaseLocation location, DatabaseState& state);

    // Runs `read` (which gives a value or the reason it failed) on the reader. A connection
    // that was open before and fails is opened anew and the reading tried once more: a database
    // that went away and came back is read again at the first request after.
    template <typename Read>
    auto read(Read&& read) -> decltype(read(std::declval<records::RecordsReader&>())) {
        for (int attempt = 0;; ++attempt) {
            const bool reused = reader_ && !reader_->readsUnchangingFile();
            auto reader = this->reader();
            if (const auto* why = failureIn(reader)) return *why;
            auto result = read(*std::get<records::RecordsReader*>(reader));
            const auto* why = failureIn(result);
            if (!why) {
                state_.reached();
                return result;
            }
            reader_.reset();
            if (!reused || attempt > 0) {
                state_.unreachable(why->reason);
                return result;
            }
        }
    }

private:
    // The reader, connected now if it is not (or if it reads a file as unchanging media, which
    // is opened anew each time to see later attempts), or why it cannot be.
    records::OrFailure<records::RecordsReader*> reader();

    records::DatabaseLocation location_;
    DatabaseState& state_;
    std::unique_ptr<records::RecordsReader> reader_;
};

class RecordsWorkers {
public:
    RecordsWorkers(const records::DatabaseLocation& location, int threads);

    void post(std::function<void(RecordsSession&)> job) { threads_.post(std::move(job)); }

private:
    DatabaseState state_;
    JobThreads<RecordsSession> threads_;
};

}  // namespace zarvel::board
