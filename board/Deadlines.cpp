/*
 * Runs each action at its time on a thread of its own: at() files it in a time-ordered multimap
 * under the mutex and wakes the thread, which sleeps until the earliest is due.
 */
#include "board/Deadlines.h"

namespace zarvel::board {

Deadlines::Deadlines() : thread_([this] { run(); }) {}

Deadlines::~Deadlines() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Deadlines::at(Clock::time_point when, std::function<void()> action) {
    {
        std::lock_guard lock(mutex_);
        due_.emplace(when, std::move(action));
    }
    wake_.notify_all();
}

void Deadlines::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (due_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const auto next = due_.begin();
        if (Clock::now() < next->first) {
            wake_.wait_until(lock, next->first);
            continue;
        }
        std::function<void()> action = std::move(next->second);
        due_.erase(next);
        // The action runs with the lock released, so it may call at() itself without deadlock.
        lock.unlock();
        action();
        lock.lock();
    }
}

}  // namespace zarvel::board
