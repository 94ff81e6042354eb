#include "rangewalk.h"

#include "exhaustivewalk.h"
#include "slotwalker.h"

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

int RangeUnits::unitsFor(int slotBits)
{
    return std::clamp(1 << std::clamp(slotBits, 0, 12), kLeastUnits, kMostUnits);
}

RangeUnits::RangeUnits(int attrCount, const SubsetRange& range, int slotBits)
    : lo_(range.minAttrs), hi_(range.largest(attrCount)), required_(int(range.required.size())),
      base_(std::size_t(std::max(attrCount, 0)), '0')
{
    for (int a : range.required)
        base_[std::size_t(a - 1)] = '1';
    for (std::vector<int> unit : freeUnits(attrCount, range)) {
        for (int& a : unit)
            --a;
        free_.push_back(std::move(unit));
    }
    // below(left, size): the node itself when its size is within the range, and the subtrees of
    // each of the last `left` free units: below(left, size) = [in range] + sum over i < left of
    // below(left - 1 - i, size + weight(m - left + i)).
    const int m = int(free_.size());
    stride_ = std::size_t(std::max(attrCount, 0) + 1);
    below_.assign(std::size_t(m + 1) * stride_, 0);
    for (int left = 0; left <= m; ++left)
        for (int size = std::min(hi_, attrCount); size >= 0; --size) {
            std::int64_t n = size >= lo_ ? 1 : 0;
            if (size < hi_)
                for (int i = 0; i < left; ++i)
                    n = saturatingAdd(n, below(left - 1 - i, size + weight(m - left + i)));
            below_[std::size_t(left) * stride_ + std::size_t(size)] = n;
        }
    total_ = required_ <= attrCount ? below(m, required_) : 0;
    // Unit u starts at floor(total * u / units), so sizes differ by at most one.
    const auto units = std::int64_t(std::max<std::int64_t>(std::min<std::int64_t>(unitsFor(slotBits), total_), 1));
    __extension__ typedef unsigned __int128 Wide;
    for (std::int64_t u = 0; u <= units; ++u)
        starts_.push_back(std::int64_t(Wide(total_) * Wide(u) / Wide(units)));
}

std::int64_t RangeUnits::numberOf(const std::string& mask) const
{
    if (mask.size() != base_.size())
        return -1;
    int size = 0;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        if ((mask[i] != '0' && mask[i] != '1') || (base_[i] == '1' && mask[i] != '1'))
            return -1;
        size += mask[i] == '1';
    }
    const int m = int(free_.size());
    int freeOnes = 0;
    for (int j = 0; j < m; ++j) {
        const auto ones = std::count_if(free_[std::size_t(j)].begin(), free_[std::size_t(j)].end(),
                                        [&](int a) { return mask[std::size_t(a)] == '1'; });
        if (ones != 0 && ones != weight(j))
            return -1; // a unit split
        freeOnes += int(ones);
    }
    if (size < lo_ || size > hi_ || freeOnes != size - required_)
        return -1;
    // Before the mask come each node on its way (when counted) and the subtrees of the free
    // units skipped on the way.
    std::int64_t number = 0;
    int at = required_;
    for (int i = 0, next = 0; i < m; ++i) {
        if (mask[std::size_t(free_[std::size_t(i)].front())] != '1')
            continue;
        if (at >= lo_)
            number = saturatingAdd(number, 1);
        for (; next < i; ++next)
            number = saturatingAdd(number, below(m - 1 - next, at + weight(next)));
        next = i + 1;
        at += weight(i);
    }
    return number;
}

std::int64_t RangeUnits::numberIn(int u, const std::string& mask) const
{
    if (u < 0 || u >= count())
        return -1;
    const std::int64_t n = numberOf(mask);
    if (n < starts_[std::size_t(u)] || n >= starts_[std::size_t(u) + 1])
        return -1;
    return n - starts_[std::size_t(u)];
}

} // namespace brevold

namespace brevold {

void SlotWalker::runRange(int unit, SlotState& state, const std::atomic<bool>& stop, SlotHooks& hooks)
{
    // Subsets are evaluated a list at a time in walk order, each after its parent or beside its
    // siblings, so each shares the partial sums of the attributes before its last. A list is
    // evaluated when its first subset is due; when a stop cuts it short, the subset due, begun
    // before the stop, is evaluated alone. A subset's number in the unit is the slot's position.
    const RangeUnits& units = *walk_.units();
    const std::int64_t last = units.size(unit) - 1;
    const bool everyK = engine_.plan().kMode == KMode::EveryK;
    const std::size_t length = std::size_t(std::max(blocks_.listLength(engine_.plan().K, everyK), 1));
    while (state.next <= last) {
        std::size_t count = 0;
        units.walk(unit, state.next, [&](const std::string& mask, int size) {
            if (list_.size() <= count) {
                list_.push_back(mask);
                listSizes_.push_back(size);
            } else {
                list_[count] = mask;
                listSizes_[count] = size;
            }
            return ++count < length;
        });
        if (count == 0)
            return;
        list_.resize(count);
        listSizes_.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            if (!rangeStep(int(i), last, state, stop, hooks))
                return;
    }
}

bool SlotWalker::rangeStep(int i, std::int64_t last, SlotState& state, const std::atomic<bool>& stop,
                           SlotHooks& hooks)
{
    if (stop.load(std::memory_order_relaxed))
        return false;
    const std::string& mask = list_[std::size_t(i)];
    const int size = listSizes_[std::size_t(i)];
    const bool fixed = engine_.plan().kMode == KMode::FixedK;
    const int K = engine_.plan().K;
    const int maxK = int(accByK_.size());
    hooks.beforeEvaluate(state.next, last);
    double acc = 0.0;
    EveryKOutcome outcome;
    const double* accK = accByK_.data();
    try {
        if (i == 0)
            listed_ = fixed ? blocks_.evaluateList(K, list_, &stop) : maxK >= 1 && blocks_.sweepList(maxK, list_, &stop);
        if (fixed)
            acc = listed_ ? blocks_.blockAccuracy(i) : masks_.evaluate(K, mask);
        else if (maxK >= 1)
            outcome = listed_ ? blocks_.blockSweep(i, &accK) : masks_.sweep(mask, maxK, accByK_.data());
    } catch (...) {
        hooks.afterEvaluate();
        throw;
    }
    hooks.afterEvaluate();
    if (fixed) {
        hooks.result(mask, K, acc);
        keep(state, mask, size, K, acc);
    } else if (!keepEveryK(state, mask, size, outcome, accK, stop, hooks)) {
        return false;
    }
    ++state.next;
    hooks.advanced(state);
    return true;
}

} // namespace brevold
