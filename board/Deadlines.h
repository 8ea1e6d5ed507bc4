#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

// Actions run at a given time on a thread of their own, which sleeps until the next one is due:
// the answer of a request whose records did not answer in time, the delayed refusal of wrong
// credentials.
namespace zarvel::board {

class Deadlines {
public:
    using Clock = std::chrono::steady_clock;

    Deadlines();
    // Drops the actions not yet due.
    ~Deadlines();
    Deadlines(const Deadlines&) = delete;
    Deadlines& operator=(const Deadlines&) = delete;

    void at(Clock::time_point when, std::function<void()> action);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<Clock::time_point, std::function<void()>> due_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace zarvel::board
