#include "platform/QtBackgroundTask.h"

#include <utility>

namespace zarvel {

QtBackgroundTask::~QtBackgroundTask() { abandon(); }

void QtBackgroundTask::start(std::function<int()> work, std::function<void(int)> done) {
    // The last work has returned (its result was delivered or abandoned); its thread may still be
    // on its way out.
    if (thread_.joinable()) thread_.join();
    running_ = true;
    const std::uint64_t number = ++started_;
    thread_ = std::thread([this, number, work = std::move(work), done = std::move(done)] {
        const int result = work();
        QMetaObject::invokeMethod(
            &receiver_,
            [this, number, done, result] {
                if (!running_ || number != started_) return;  // abandoned meanwhile
                running_ = false;
                done(result);
            },
            Qt::QueuedConnection);
    });
}

void QtBackgroundTask::abandon() {
    if (thread_.joinable()) thread_.join();
    running_ = false;
}

}  // namespace zarvel
