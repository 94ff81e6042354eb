#pragma once

// The walk of a search's slots on one thread: inside the engine, not for the front ends.
#include "classifier/fastevaluator.h"
#include "searchengine.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brevold {

class TopKeeper;

// A slot walk's view of its masks, for whoever shows or keeps them. Each is called on the
// walking thread.
class SlotHooks {
public:
    virtual ~SlotHooks() = default;
    // A slot not started has just been reset: `state` is where it starts.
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

// Walks slots of a search on one thread, with that thread's evaluator and working memory.
class SlotWalker {
public:
    explicit SlotWalker(const SearchEngine& engine);
    ~SlotWalker();

    // What a walk keeps of `mask` in its ranked lists, evaluated alone: the plan's K and its
    // accuracy, or with every K the best K (the lower on ties) and its accuracy. Throws what
    // the evaluation throws.
    RankedMask result(const std::string& mask);

    // Walks the slot's masks from state.next on, until its last or until `stop` is set (looked
    // at before each mask, and for every K before each K). A slot not yet started is reset
    // first, unless stop is already set.
    void run(int slot, SlotState& state, const std::atomic<bool>& stop, SlotHooks& hooks);

private:
    void runFixedK(const std::string& prefix, SlotState& state, const std::atomic<bool>& stop, SlotHooks& hooks);
    void runEveryK(const std::string& prefix, SlotState& state, const std::atomic<bool>& stop, SlotHooks& hooks);
    void runRange(int unit, SlotState& state, const std::atomic<bool>& stop, SlotHooks& hooks);
    // Reports every K of one evaluated mask in turn and keeps them, the ranked lists the mask at
    // its best K (the lower on ties); false when stopped before one.
    bool keepEveryK(SlotState& state, const std::string& mask, int size, EveryKOutcome outcome, const double* acc,
                    const std::atomic<bool>& stop, SlotHooks& hooks);
    void keep(SlotState& state, const std::string& mask, int size, int K, double acc);
    // One mask alone, with the plan's rule.
    double evaluateAlone(int K, const std::string& mask);
    EveryKOutcome sweepAlone(const std::string& mask, int maxK, double* acc);
    template <typename Evaluate, typename Report>
    void walk(const std::string& prefix, SlotState& state, const std::atomic<bool>& stop, SlotHooks& hooks,
              Evaluate evaluate, Report report);

    const SearchEngine& engine_;
    FastEvaluator evaluator_;
    std::unique_ptr<RuleEvaluator> rules_; // plans of a rule other than Sum
    int blockBits_ = 0;
    std::vector<double> blockAcc_;
    std::vector<SumFault> blockFaults_;       // fixed K
    std::vector<EveryKOutcome> blockOutcomes_; // every K
    std::vector<double> accByK_;
    std::unique_ptr<TopKeeper> ranks_; // plans that keep ranks
};

} // namespace brevold
