#pragma once

// The seam between the engine's runner and a way of walking the subsets. The runner, the
// checkpoints and brevold-mpi know a strategy only by its units: numbered pieces of work, each
// walked by one thread at a time from a position it can resume from. A strategy scores masks
// through MaskEvaluator and keeps its results in SlotState.
#include "searchplan.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace brevold {

// A unit walk's view of its masks, for whoever shows or keeps them. Each is called on the
// walking thread.
class SlotHooks {
public:
    virtual ~SlotHooks() = default;
    // A unit not started has just been reset: `state` is where it starts.
    virtual void started(const SlotState& state) { (void)state; }
    // Before mask c of 0..last is evaluated, after the stop flag was looked at.
    virtual void beforeEvaluate(std::int64_t c, std::int64_t last) { (void)c, (void)last; }
    // After the evaluation, also when it throws.
    virtual void afterEvaluate() {}
    // One accuracy of a mask (every K of a mask in turn), before it is kept.
    virtual void result(const std::string& mask, int K, double acc) { (void)mask, (void)K, (void)acc; }
    // The mask is wholly done: `state` is consistent, its next mask the one to resume from.
    virtual void advanced(const SlotState& state) { (void)state; }
};

// Walks units of one strategy on one thread, with that thread's evaluator and working memory.
class UnitWalker {
public:
    virtual ~UnitWalker() = default;
    // Walks the unit from state.next on, until its end or until `stop` is set (looked at before
    // each mask, and for every K before each K). A unit not yet started is reset first, unless
    // stop is already set. Throws what the evaluation throws.
    virtual void run(int unit, SlotState& state, const std::atomic<bool>& stop, SlotHooks& hooks) = 0;
};

class SearchEngine;

// How a search walks its subsets: its units, their positions, the order it meets results in,
// and a walker per thread. Built by the engine; only read after, by every thread.
class SearchStrategy {
public:
    virtual ~SearchStrategy() = default;

    virtual int unitCount() const = 0;
    // The positions of unit u: a finished unit's next.
    virtual std::int64_t positionsIn(int u) const = 0;
    // The masks unit u has evaluated before position `next`.
    virtual std::int64_t masksBefore(int u, std::int64_t next) const = 0;
    // The masks of units first..end-1.
    virtual std::int64_t masksIn(int first, int end) const = 0;
    // Whether `mask` is one unit u has evaluated before position `next`: what a checkpoint's
    // kept results must be.
    virtual bool walkedBefore(int u, const std::string& mask, std::int64_t next) const = 0;
    // Whether the units, taken in order, meet their results in the tie order (rankedBefore):
    // then the best of a search is the first strictly better over its units in order, and else
    // the first ranked.
    virtual bool meetsInTieOrder() const = 0;
    // The first unit of share `share` of `shares` (ranks of a job), share `shares` giving the
    // unit count: consecutive units of about equal work.
    virtual int firstUnitOf(int share, int shares) const = 0;
    // A walker of units on one thread, over `engine`, which built this strategy.
    virtual std::unique_ptr<UnitWalker> walker(const SearchEngine& engine) const = 0;
};

} // namespace brevold
