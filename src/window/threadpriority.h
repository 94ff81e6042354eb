#pragma once

#include <optional>

// The priorities the window offers for its own thread, in the order of its menu.
enum class ThreadPriority { Normal, Raised, Highest };

// The calling thread's scheduling, as the system sets and reports it. The setters return 0, or
// the errno value with which the system refused.
class ThreadScheduler {
public:
    virtual ~ThreadScheduler() = default;
    virtual int setNice(int nice) = 0;
    // SCHED_OTHER (priority 0), SCHED_RR or SCHED_FIFO.
    virtual int setPolicy(int policy, int priority) = 0;
    virtual int nice() const = 0;
    virtual int policy() const = 0;
};

// The calling thread on Linux, by its thread id: nice values and policies there belong to one
// thread, not to the process. A policy set here is not passed on: threads the caller starts
// later (a search's workers) begin at normal priority.
class SystemThreadScheduler : public ThreadScheduler {
public:
    int setNice(int nice) override;
    int setPolicy(int policy, int priority) override;
    int nice() const override;
    int policy() const override;
};

constexpr int kRaisedNice = -10;
constexpr int kHighestNice = -20;

// The priority the thread's scheduling amounts to: real time, or nice -20 where real time was
// refused, is Highest; SCHED_OTHER at nice -10 is Raised and at nice 0 Normal. Anything else
// (a thread started under `nice 5`) is none of them.
std::optional<ThreadPriority> threadPriority(const ThreadScheduler& s);

struct PriorityChange {
    std::optional<ThreadPriority> inForce; // read back once the change is over
    int error = 0; // the refusal that kept the wanted priority from taking effect, or 0
};

// Gives the calling thread `wanted`. Highest is round-robin real time at the highest priority
// the system has, or nice -20 where real time is refused. Each change sets the nice value
// before it leaves real time, so a refused nice value leaves the thread as it was.
PriorityChange setThreadPriority(ThreadPriority wanted, ThreadScheduler& s);
