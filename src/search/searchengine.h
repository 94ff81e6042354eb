#pragma once

#include "classifier/evaluator.h"
#include "searchplan.h"

#include <cstdint>
#include <memory>
#include <string>

namespace brevold {

// The attribute mask of number c of a slot: its prefix followed by c written in base 2 with
// n digits, least significant first.
std::string searchMask(const std::string& prefix, std::uint32_t c, int n);

class ReferenceLayout;
class SearchStrategy;

// An attribute subset search, without any thread of its own: the plan, the sets it reads and
// the strategy that walks them. Built once per search from the reference and query sets as the
// workspace holds them; only read after, so every thread's walker shares it.
class SearchEngine {
public:
    static constexpr int kMaxSearchAttrs = 31;
    static constexpr int kMaxSlotBits = 20;

    // The refusal of a search outside the defined range (more than 31 attributes), or empty.
    static std::string rangeRefusal(const Workspace& ws);
    // The same for a plan: the 31-attribute limit holds only for the full range (also without
    // the empty subset); a narrower range takes what the workspace holds. Also refuses a range no subset
    // fits (empty: minAttrs above maxAttrs or the attributes left, required and excluded sharing
    // one, numbers outside 1..FAttrCount).
    static std::string rangeRefusal(const Workspace& ws, const SearchPlan& plan);

    // Throws what the evaluation throws for labels that do not match the class count. A walk
    // answers its masks a block at a time, each block about blockSeconds of one core's work at
    // most: a caller that looks at progress, results or a checkpoint every so often passes
    // that interval, so it does not wait for longer blocks. The results are the same.
    SearchEngine(const Workspace& ws, const SearchPlan& plan, double blockSeconds = kLongestBlockSeconds);
    ~SearchEngine();

    const SearchPlan& plan() const { return plan_; }
    double blockSeconds() const { return blockSeconds_; }
    const Workspace& workspace() const { return ws_; }
    int slotBits() const { return bits_; }
    const SearchStrategy& strategy() const { return *strategy_; }
    // The strategy's units, which threads, checkpoints and the ranks of a job take by number.
    int slotCount() const;
    // Masks of slot s, and of slots first..end-1: the subsets they walk.
    std::int64_t masksIn(int s) const { return masksIn(s, s + 1); }
    std::int64_t masksIn(int first, int end) const;
    // The positions of slot s: a finished slot's next mask.
    std::int64_t positionsIn(int s) const;
    // The masks slot s has walked before position `next`.
    std::int64_t masksBefore(int s, std::int64_t next) const;
    const std::shared_ptr<const ReferenceLayout>& layout() const { return layout_; }

private:
    const Workspace& ws_;
    SearchPlan plan_;
    int bits_ = 0;
    double blockSeconds_;
    std::shared_ptr<const ReferenceLayout> layout_;
    std::unique_ptr<const SearchStrategy> strategy_;
};

} // namespace brevold
