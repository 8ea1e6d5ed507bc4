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

    // The reader, connected now if it is not (or if it reads a file as unchanging media, which
    // is opened anew each time to see later attempts). The string holds why it cannot be.
    std::variant<records::RecordsReader*, QString> reader();

    // After a reading that failed: the next one connects anew.
    void failed(const QString& reason);
    void succeeded();

private:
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
