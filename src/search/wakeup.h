#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace brevold {

// A wake-up one thread sleeps on and another gives, on a mutex and a condition variable,
// whose waits go to sleep in the kernel at once. The standard library's semaphores and atomic
// waits first spin with sched_yield, and on a machine busy with other programs each such yield
// can hand the core away for a whole time slice: milliseconds per hand-over.
class Wakeup {
public:
    void give()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            given_ = true;
        }
        cv_.notify_one();
    }

    // Sleeps until given or `d` has passed, and takes the wake-up; true when it was given.
    template <typename Duration>
    bool sleepFor(Duration d)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool given = cv_.wait_for(lock, d, [this] { return given_; });
        given_ = false;
        return given;
    }

    // Sleeps until done() holds. done() is looked at under the lock, so a give() that follows
    // the change it waits for always finds it asleep or reaches it before it sleeps.
    template <typename Done>
    void sleepUntil(Done done)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] {
            given_ = false;
            return done();
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool given_ = false;
};

} // namespace brevold
