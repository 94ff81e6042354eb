#pragma once

#include "wakeup.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace brevold {

// Hand-overs from worker slots to one serving thread: a worker asks (its request stays until
// served), does what it may meanwhile, then awaits the answer; the server runs the requests
// it finds. One request per slot at a time.
template <typename Request>
class HandOverMailbox {
public:
    explicit HandOverMailbox(int slots)
        : slots_(slots), request_(new Request[std::size_t(slots)]()),
          waiting_(new std::atomic<int>[std::size_t(slots)]()), answered_(new Wakeup[std::size_t(slots)])
    {
    }

    int slotCount() const { return slots_; }

    // On the worker's thread. Wakes the server when it sleeps on wakeServer().
    void ask(int slot, Request r)
    {
        request_[std::size_t(slot)] = r;
        waiting_[std::size_t(slot)].store(1);
        if (serverAsleep_.load())
            serverWake_.give();
    }

    // On the worker's thread: returns once the request has been served. The answer usually
    // comes within microseconds, so it waits awake a while (yielding, which on a busy core
    // hands it to the thread being waited for) before it sleeps.
    void await(int slot)
    {
        std::atomic<int>& waiting = waiting_[std::size_t(slot)];
        const auto until = std::chrono::steady_clock::now() + kAwakeWait;
        while (waiting.load(std::memory_order_acquire) != 0) {
            if (std::chrono::steady_clock::now() >= until) {
                answered_[std::size_t(slot)].sleepUntil(
                    [&] { return waiting.load(std::memory_order_acquire) == 0; });
                return;
            }
            std::this_thread::yield();
        }
    }

    // On the server's thread: runs serve(slot, request) for every waiting request, in slot
    // order; true when there was one.
    template <typename Serve>
    bool serve(Serve serve)
    {
        bool served = false;
        for (int i = 0; i < slots_; ++i) {
            std::atomic<int>& waiting = waiting_[std::size_t(i)];
            if (waiting.load(std::memory_order_acquire) == 0)
                continue;
            serve(i, request_[std::size_t(i)]);
            waiting.store(0, std::memory_order_release);
            answered_[std::size_t(i)].give();
            served = true;
        }
        return served;
    }

    bool anyWaiting() const
    {
        for (int i = 0; i < slots_; ++i)
            if (waiting_[std::size_t(i)].load() != 0)
                return true;
        return false;
    }

    // On the server's thread: waits for a request until `until`. It looks awake for up to
    // `look` first, spinning on this core, where the last request came within that time of the
    // server going idle: then the next one usually does too, and it is served without a
    // wake-up. Where requests come late (the workers evaluate, or other programs keep the
    // cores) it sleeps at once, as spinning would only take time from them. The flag is set
    // before the last look, and ask() sets its request before it reads the flag, so a request
    // either is seen here or wakes the sleep.
    void awaitRequest(std::chrono::nanoseconds look, std::chrono::steady_clock::time_point until)
    {
        using Clock = std::chrono::steady_clock;
        const auto idle = Clock::now();
        if (lastGap_ <= look) {
            const auto lookUntil = std::min(idle + look, until);
            while (!anyWaiting() && Clock::now() < lookUntil)
                pause();
        }
        if (!anyWaiting() && Clock::now() < until) {
            serverAsleep_.store(true);
            if (!anyWaiting())
                (void)serverWake_.sleepFor(until - Clock::now());
            serverAsleep_.store(false);
        }
        lastGap_ = anyWaiting() ? Clock::now() - idle : Clock::duration::max();
    }

    // Wakes an awaitRequest from any thread (a worker whose body returned).
    void wakeServer() { serverWake_.give(); }

private:
    static constexpr auto kAwakeWait = std::chrono::microseconds(50);
    static void pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        for (int i = 0; i < 16; ++i)
            __builtin_ia32_pause();
#endif
    }

    std::chrono::steady_clock::duration lastGap_ = std::chrono::steady_clock::duration::max(); // server's own

    int slots_;
    std::unique_ptr<Request[]> request_;
    std::unique_ptr<std::atomic<int>[]> waiting_;
    std::unique_ptr<Wakeup[]> answered_;
    std::atomic<bool> serverAsleep_{false};
    Wakeup serverWake_;
};

} // namespace brevold
