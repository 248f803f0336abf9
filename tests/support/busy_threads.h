// Threads that keep cores busy, for the tests and benchmarks that watch the processor's load.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace qvtest {

// Keeps n threads spinning until the object goes.
class BusyThreads {
public:
    explicit BusyThreads(int n) {
        for (int i = 0; i < n; ++i)
            threads_.emplace_back([this] {
                volatile unsigned long x = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    x = x + 1;
            });
    }
    ~BusyThreads() {
        stop_ = true;
        for (std::thread &t : threads_)
            t.join();
    }
    BusyThreads(const BusyThreads &) = delete;
    BusyThreads &operator=(const BusyThreads &) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

} // namespace qvtest
