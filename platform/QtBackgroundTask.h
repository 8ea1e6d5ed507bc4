#pragma once

#include <QObject>
#include <cstdint>
#include <thread>

#include "platform/BackgroundTask.h"

namespace zarvel {

// The program's background task: the work on a thread of its own, its result delivered through
// Qt's event loop to the thread that made the task (the user-interface thread).
class QtBackgroundTask final : public BackgroundTask {
public:
    QtBackgroundTask() = default;
    ~QtBackgroundTask() override;
    QtBackgroundTask(const QtBackgroundTask&) = delete;
    QtBackgroundTask& operator=(const QtBackgroundTask&) = delete;

    void start(std::function<int()> work, std::function<void(int)> done) override;
    bool running() const override { return running_; }
    void abandon() override;

private:
    // Lives on the owner's thread: results are queued to it. Going with the task, it takes any
    // result still queued with it.
    QObject receiver_;
    std::thread thread_;
    bool running_ = false;
    // Numbers each start, so that a result queued before an abandon is told from the next one's.
    std::uint64_t started_ = 0;
};

}  // namespace zarvel
