#pragma once

// The exhaustive walk of a search's slots on one thread: inside the engine, not for the front
// ends.
#include "maskevaluator.h"
#include "searchengine.h"
#include "searchstrategy.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brevold {

class ExhaustiveWalk;
class TopKeeper;

// Walks slots of an exhaustive search on one thread, with that thread's evaluator and working
// memory.
class SlotWalker : public UnitWalker {
public:
    SlotWalker(const SearchEngine& engine, const ExhaustiveWalk& walk);
    ~SlotWalker() override;

    void run(int slot, SlotState& state, const std::atomic<bool>& stop, SlotHooks& hooks) override;

private:
    void runFixedK(const std::string& prefix, SlotState& state, const std::atomic<bool>& stop, SlotHooks& hooks);
    void runEveryK(const std::string& prefix, SlotState& state, const std::atomic<bool>& stop, SlotHooks& hooks);
    void runRange(int unit, SlotState& state, const std::atomic<bool>& stop, SlotHooks& hooks);
    // Subset i of the list in hand, at the unit's position state.next; the list is evaluated at
    // its first. False when stopped before the subset or part way through its K.
    bool rangeStep(int i, std::int64_t last, SlotState& state, const std::atomic<bool>& stop, SlotHooks& hooks);
    // Reports every K of one evaluated mask in turn and keeps them, the ranked lists the mask at
    // its best K (the lower on ties); false when stopped before one.
    bool keepEveryK(SlotState& state, const std::string& mask, int size, EveryKOutcome outcome, const double* acc,
                    const std::atomic<bool>& stop, SlotHooks& hooks);
    void keep(SlotState& state, const std::string& mask, int size, int K, double acc);
    template <typename Evaluate, typename Report>
    void walk(const std::string& prefix, SlotState& state, const std::atomic<bool>& stop, SlotHooks& hooks,
              Evaluate evaluate, Report report);

    const SearchEngine& engine_;
    const ExhaustiveWalk& walk_;
    MaskEvaluator masks_;
    Evaluator& blocks_;
    std::vector<double> accByK_;
    std::vector<std::string> list_; // the range walk's subsets in hand, and their sizes
    std::vector<int> listSizes_;
    bool listed_ = false; // the list was evaluated whole
    std::unique_ptr<TopKeeper> ranks_; // plans that keep ranks
};

} // namespace brevold
