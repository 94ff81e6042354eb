/*
 * Reads and sets the scheduling level of the calling thread on Linux. Three levels are mapped onto
 * the nice value and the scheduling policy behind a ThreadScheduler, and setThreadPriority ends by
 * reading the level back, so its result shows what took effect and not what was asked.
 */
#include "threadpriority.h"

#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

int SystemThreadScheduler::setNice(int nice)
{
    return ::setpriority(PRIO_PROCESS, ::gettid(), nice) == 0 ? 0 : errno;
}

int SystemThreadScheduler::setPolicy(int policy, int priority)
{
    sched_param param{};
    param.sched_priority = priority;
    // Reset-on-fork keeps threads started from this one from inheriting a real-time policy;
    // policy() masks the bit off so that comparisons with the plain policies hold.
    return ::sched_setscheduler(::gettid(), policy | SCHED_RESET_ON_FORK, &param) == 0 ? 0 : errno;
}

// The readers cannot fail: the calling thread exists.
int SystemThreadScheduler::nice() const
{
    return ::getpriority(PRIO_PROCESS, ::gettid());
}

int SystemThreadScheduler::policy() const
{
    return ::sched_getscheduler(::gettid()) & ~SCHED_RESET_ON_FORK;
}

std::optional<ThreadPriority> threadPriority(const ThreadScheduler& s)
{
    const int policy = s.policy();
    if (policy == SCHED_RR || policy == SCHED_FIFO)
        return ThreadPriority::Highest;
    if (policy != SCHED_OTHER)
        return std::nullopt;
    switch (s.nice()) {
    case 0:
        return ThreadPriority::Normal;
    case kRaisedNice:
        return ThreadPriority::Raised;
    case kHighestNice:
        return ThreadPriority::Highest;
    default:
        return std::nullopt;
    }
}

PriorityChange setThreadPriority(ThreadPriority wanted, ThreadScheduler& s)
{
    int error = 0;
    switch (wanted) {
    case ThreadPriority::Normal:
    case ThreadPriority::Raised:
        error = s.setNice(wanted == ThreadPriority::Normal ? 0 : kRaisedNice);
        if (error == 0)
            error = s.setPolicy(SCHED_OTHER, 0);
        break;
    case ThreadPriority::Highest:
        error = s.setPolicy(SCHED_RR, ::sched_get_priority_max(SCHED_RR));
        // If real-time scheduling is refused, a nice value stands in, and error then holds only
        // the fallback's outcome. threadPriority reports Highest for either.
        if (error != 0)
            error = s.setNice(kHighestNice);
        break;
    }
    return {threadPriority(s), error};
}
