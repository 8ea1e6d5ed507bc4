#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace zarvel::cli {

// Runs job(i) for every i on a thread of its own and waits for all of them: each port's work,
// at the same time.
inline void forEachConcurrently(std::size_t count, const std::function<void(std::size_t)>& job) {
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) threads.emplace_back(job, i);
    for (std::thread& t : threads) t.join();
}

}  // namespace zarvel::cli
