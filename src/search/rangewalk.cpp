/*
 * Counts the subsets of each unit of a range and evaluates a unit one subset at a time. The
 * constructor fills a table of subtree counts, from which unit sizes are read and by which the
 * walk skips whole subtrees to reach a resume position. The slot walker then drives that walk,
 * keeping each result before it advances the slot's state.
 */
#include "rangewalk.h"

#include <algorithm>
#include <limits>

namespace brevold {

namespace {

// Needs b >= 0, as counts are; otherwise the subtraction itself could overflow.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    return a > std::numeric_limits<std::int64_t>::max() - b ? std::numeric_limits<std::int64_t>::max() : a + b;
}

} // namespace

RangeUnits::RangeUnits(int attrCount, const SubsetRange& range)
    : attrs_(attrCount), lo_(range.minAttrs), hi_(range.largest(attrCount)), required_(int(range.required.size())),
      base_(std::size_t(std::max(attrCount, 0)), '0')
{
    for (int a : range.required)
        base_[std::size_t(a - 1)] = '1';
    // Attributes are numbered from 1 in the range, but from 0 in the mask and free_.
    for (int a = 1; a <= attrCount; ++a)
        if (std::find(range.required.begin(), range.required.end(), a) == range.required.end() &&
            std::find(range.excluded.begin(), range.excluded.end(), a) == range.excluded.end())
            free_.push_back(a - 1);
    // below(left, size): the node itself when its size is within the range, and the subtrees
    // of each free attribute after it: below(left, size) = [in range] + sum below(left - 1 - i, size + 1).
    const int m = int(free_.size());
    stride_ = std::size_t(attrCount + 2);
    below_.assign(std::size_t(m + 1) * stride_, 0);
    // Each entry reads only entries with a smaller `left`, so those are filled first. With three
    // free attributes, none required and sizes 1 to 2, below(2, 1) = 1 + below(1, 2) + below(0, 2)
    // = 3.
    for (int left = 0; left <= m; ++left)
        for (int size = attrCount + 1; size >= 0; --size) {
            std::int64_t n = size >= lo_ && size <= hi_ ? 1 : 0;
            if (size < hi_ && size + 1 <= attrCount + 1)
                for (int i = 0; i < left; ++i)
                    n = saturatingAdd(n, below(left - 1 - i, size + 1));
            below_[std::size_t(left) * stride_ + std::size_t(size)] = n;
        }
}

std::int64_t RangeUnits::size(int u) const
{
    if (u == 0)
        return required_ >= lo_ && required_ <= hi_ ? 1 : 0;
    if (required_ + 1 > hi_ || required_ + 1 > attrs_)
        return 0;
    // Unit u starts with its u-th free attribute set, which leaves free_.size() - u after it.
    return below(int(free_.size()) - u, required_ + 1);
}

std::int64_t RangeUnits::total() const
{
    std::int64_t sum = 0;
    for (int u = 0; u < count(); ++u)
        sum = saturatingAdd(sum, size(u));
    return sum;
}

bool RangeUnits::contains(int u, const std::string& mask) const
{
    if (mask.size() != base_.size() || u < 0 || u >= count())
        return false;
    int size = 0;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        if (base_[i] == '1' && mask[i] != '1')
            return false;
        size += mask[i] == '1';
    }
    if (size < lo_ || size > hi_)
        return false;
    int firstFree = 0;
    while (firstFree < int(free_.size()) && mask[std::size_t(free_[std::size_t(firstFree)])] != '1')
        ++firstFree;
    const int freeOnes = int(std::count_if(free_.begin(), free_.end(), [&](int a) { return mask[std::size_t(a)] == '1'; }));
    // A shortfall means an excluded attribute is set: it counts in the size but is not in free_.
    if (freeOnes != size - required_)
        return false;
    return u == (freeOnes == 0 ? 0 : firstFree + 1);
}

} // namespace brevold

namespace brevold {

void SlotWalker::runRange(int unit, SlotState& state, const std::atomic<bool>& stop, SlotHooks& hooks)
{
    // Each subset is evaluated alone; its number in the unit is the slot's position.
    const RangeUnits& units = *engine_.units();
    const std::int64_t last = units.size(unit) - 1;
    const bool fixed = engine_.plan().kind == SearchKind::FixedK;
    const int K = engine_.plan().K;
    const int maxK = int(accByK_.size());
    // The walk takes its start by value, so advancing state.next below does not shift it.
    units.walk(unit, state.next, [&](const std::string& mask, int size) {
        if (stop.load(std::memory_order_relaxed))
            return false;
        hooks.beforeEvaluate(state.next, last);
        double acc = 0.0;
        EveryKOutcome outcome;
        try {
            if (fixed)
                acc = evaluateAlone(K, mask);
            else if (maxK >= 1)
                outcome = sweepAlone(mask, maxK, accByK_.data());
        } catch (...) {
            // Pairs with beforeEvaluate also when the evaluation throws.
            hooks.afterEvaluate();
            throw;
        }
        hooks.afterEvaluate();
        if (fixed) {
            hooks.result(mask, K, acc);
            keep(state, mask, size, K, acc);
        } else if (!keepEveryK(state, mask, size, outcome, accByK_.data(), stop, hooks)) {
            // The position stays on this subset, so a resumed slot takes it up again.
            return false;
        }
        ++state.next;
        hooks.advanced(state);
        return true;
    });
}

} // namespace brevold
