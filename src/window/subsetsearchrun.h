#pragma once

#include "search/searchengine.h"
#include "search/slotrunner.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brevold {

// One subset search of the search window: the engine and its slots on threads of their own,
// left running while the window's thread looks at the counters on a timer. Nothing is handed
// over per mask.
class SubsetSearchRun {
public:
    // Reads the reference and query sets `ws` holds, which must not change until the run is
    // destroyed. Throws what the engine throws.
    SubsetSearchRun(const Workspace& ws, const SearchPlan& plan);
    // Stops and joins a run still going.
    ~SubsetSearchRun();

    // Starts `threads` threads (never more than the slots) and returns how many started.
    // Throws std::system_error when not one can start.
    int start(int threads);
    bool finished() { return runner_->waitFor(std::chrono::milliseconds(0)); }
    void stop() { runner_->stop(); }
    // Waits for the threads; once joined, the results below are final.
    void join();

    std::int64_t done() const { return runner_->masksDone(); }
    std::int64_t total() const { return runner_->masksTotal(); }
    // The failure of the lowest failing slot, or empty; after join().
    std::string failure() const { return runner_->failure(); }
    // The N best and the best of every subset size, ranked as the batch tool ranks them; after join().
    std::vector<RankedMask> top() const { return runner_->top(); }
    std::vector<RankedMask> bestPerSize() const { return runner_->bestPerSize(); }
    // While it runs: the best of the subsets wholly done so far.
    std::vector<RankedMask> topSoFar() const { return runner_->topSoFar(); }

private:
    std::unique_ptr<SearchEngine> engine_;
    std::unique_ptr<SlotRunner> runner_;
    bool started_ = false;
    bool joined_ = false;
};

} // namespace brevold
