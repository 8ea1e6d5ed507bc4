#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of threads that take jobs from one queue in order, each thread with a State of its
// own, made and destroyed on that thread (a connection to the records belongs to the thread that
// opened it). The threads wait on the queue, never poll it.
namespace zarvel::board {

template <typename State>
class JobThreads {
public:
    using Job = std::function<void(State&)>;

    JobThreads(int count, std::function<std::unique_ptr<State>()> makeState) {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this, makeState] { run(makeState()); });
        }
    }

    // Lets each thread finish the job it has, drops the ones not started, and joins them.
    ~JobThreads() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    JobThreads(const JobThreads&) = delete;
    JobThreads& operator=(const JobThreads&) = delete;

    void post(Job job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

private:
    void run(std::unique_ptr<State> state) {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (stopping_) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job(*state);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace zarvel::board
