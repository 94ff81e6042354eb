/*
 * Works out what a SubsetRange means for a number of attributes: which ranges are whole walks, how
 * many subsets they hold, how results tie, and why a range cannot be searched. Attributes are
 * numbered from 1. Groups are taken or left as one, so both the count and the limit check go
 * through freeUnits() when there are any. rangeRefusal() puts into words the first fault that
 * checkRange() finds, and an empty string means the range is accepted.
 */
#include "searchengine.h"

#include <algorithm>
#include <limits>

namespace brevold {

namespace {
__extension__ typedef unsigned __int128 Wide;
}

bool SubsetRange::isFull(int attrCount) const
{
    return minAttrs <= 0 && largest(attrCount) >= attrCount && required.empty() && excluded.empty() && groups.empty();
}

// Takes a minimum of exactly 1, as isFull() has the ranges from 0; no range is both.
bool SubsetRange::allButEmpty(int attrCount) const
{
    return minAttrs == 1 && largest(attrCount) >= attrCount && required.empty() && excluded.empty() && groups.empty();
}

bool SubsetRange::wholeOfGroups(int attrCount) const
{
    return minAttrs <= 1 && largest(attrCount) >= attrCount && required.empty() && excluded.empty() && !groups.empty();
}

// The choices left open, in the order of their first attributes: a group, or an attribute of none.
// With 5 attributes, group {2, 4} and 5 excluded, the units are {1}, {2, 4} and {3}. A group
// enters once, when the loop reaches its front attribute; its other members add nothing of their
// own.
std::vector<std::vector<int>> freeUnits(int attrCount, const SubsetRange& range)
{
    std::vector<int> owner(std::size_t(std::max(attrCount, 0) + 1), -1);
    for (std::size_t g = 0; g < range.groups.size(); ++g)
        for (int a : range.groups[g])
            if (a >= 1 && a <= attrCount)
                owner[std::size_t(a)] = int(g);
    const auto listed = [](const std::vector<int>& list, int a) {
        return std::find(list.begin(), list.end(), a) != list.end();
    };
    std::vector<std::vector<int>> units;
    for (int a = 1; a <= attrCount; ++a) {
        if (listed(range.required, a) || listed(range.excluded, a))
            continue;
        const int g = owner[std::size_t(a)];
        if (g < 0)
            units.push_back({a});
        else if (range.groups[std::size_t(g)].front() == a)
            units.push_back(range.groups[std::size_t(g)]);
    }
    return units;
}

std::uint64_t subsetCount(int attrCount, const SubsetRange& range)
{
    // Both lists are counted by their length, so the result holds only if they are disjoint and
    // repeat no attribute. The size limits are then moved down by the required attributes, which
    // every subset has.
    const int r = int(range.required.size());
    const int free = attrCount - r - int(range.excluded.size());
    if (free < 0)
        return 0;
    const int lo = std::max(range.minAttrs - r, 0);
    const int hi = std::min(range.largest(attrCount) - r, free);
    const auto limit = std::numeric_limits<std::uint64_t>::max();
    if (!range.groups.empty()) {
        // Subsets of the free units by their attribute count, each count saturating.
        std::vector<Wide> bySize(std::size_t(std::max(hi, 0) + 1), 0);
        if (hi >= 0)
            bySize[0] = 1;
        for (const std::vector<int>& unit : freeUnits(attrCount, range)) {
            const int w = int(unit.size());
            // k runs downwards so that bySize[k - w] does not yet include this unit; upwards, one
            // unit could be taken twice. Units of 1, 2 and 1 attributes with hi = 4 give 1 1 0 0
            // 0, then 1 1 1 1 0, then 1 2 2 2 1. The cap keeps every entry within 64 bits, so the
            // sums cannot overflow Wide.
            for (int k = hi; k >= w; --k)
                bySize[std::size_t(k)] = std::min<Wide>(bySize[std::size_t(k)] + bySize[std::size_t(k - w)], limit);
        }
        Wide sum = 0;
        for (int k = lo; k <= hi; ++k)
            sum += bySize[std::size_t(k)];
        return sum > limit ? limit : std::uint64_t(sum);
    }
    // Exact in 128 bits: C(100, 50) * 100 and the sum of all C(100, k) both fit.
    Wide c = 1;
    Wide sum = 0;
    for (int k = 0; k <= hi; ++k) {
        if (k >= lo)
            sum += c;
        // Multiplies before dividing, which keeps each division exact: for free = 5, 5 * 4 / 2 =
        // 10, then 10 * 3 / 3 = 10.
        c = c * unsigned(free - k) / unsigned(k + 1);
    }
    return sum > limit ? limit : std::uint64_t(sum);
}

// A strict order for sorting and merging: equal results give false both ways. On equal accuracy
// the mask with a 0 at the first differing digit comes first. With slotBits = 2, "101" goes before
// "010": digit 1 is compared first, and there "101" has the 0. Digits past a mask's end count as
// 0.
bool rankedBefore(const RankedMask& a, const RankedMask& b, int slotBits)
{
    if (a.acc != b.acc)
        return a.acc > b.acc;
    // The slot's number, then the rest's, each compared from its most significant attribute.
    const int n = int(std::max(a.mask.size(), b.mask.size()));
    const int bits = std::min(slotBits, n);
    auto digit = [](const std::string& m, int i) { return std::size_t(i) < m.size() && m[std::size_t(i)] == '1'; };
    for (int i = bits - 1; i >= 0; --i)
        if (digit(a.mask, i) != digit(b.mask, i))
            return digit(b.mask, i);
    for (int i = n - 1; i >= bits; --i)
        if (digit(a.mask, i) != digit(b.mask, i))
            return digit(b.mask, i);
    return a.K < b.K;
}

RangeCheck checkRange(int attrCount, const SubsetRange& range, int maxAttrs)
{
    const int n = attrCount;
    // Whole walks are settled here by kMaxSearchAttrs alone and never reach the maxAttrs test
    // below.
    if (range.isFull(n) || range.allButEmpty(n))
        return {n > SearchEngine::kMaxSearchAttrs ? RangeFault::WholeTooWide : RangeFault::None};
    // The whole walk of groups is the whole walk of its units, and keeps the limit for them.
    if (range.wholeOfGroups(n) && int(freeUnits(n, range).size()) > SearchEngine::kMaxSearchAttrs)
        return {RangeFault::WholeOfGroupsTooWide};
    if (n > maxAttrs)
        return {RangeFault::TooManyAttributes};
    // Every listed attribute is checked against 1..n before the lists are compared, and the first
    // one at fault is returned for the message to name.
    for (const std::vector<int>* list : {&range.required, &range.excluded})
        for (int a : *list)
            if (a < 1 || a > n)
                return {RangeFault::OutsideAttributes, a};
    for (int a : range.required)
        if (std::find(range.excluded.begin(), range.excluded.end(), a) != range.excluded.end())
            return {RangeFault::RequiredAndExcluded, a};
    if (range.minAttrs < 0 || range.minAttrs > range.largest(n))
        return {RangeFault::MinAboveMax};
    if (int(range.required.size()) > range.largest(n))
        return {RangeFault::RequiredAboveMax};
    // With 10 attributes, 4 excluded and a minimum of 7, only 6 are left to choose from.
    if (range.minAttrs > n - int(range.excluded.size()))
        return {RangeFault::TooFewLeft};
    return {};
}

std::string SearchEngine::rangeRefusal(const Workspace& ws, const SearchPlan& plan)
{
    const SubsetRange& range = plan.subsets;
    const int n = ws.FAttrCount;
    const RangeCheck check = checkRange(n, range, ws.capacity().attrs);
    switch (check.fault) {
    case RangeFault::None:
        return {};
    case RangeFault::WholeTooWide:
        return rangeRefusal(ws);
    case RangeFault::WholeOfGroupsTooWide:
        return "At most " + std::to_string(kMaxSearchAttrs) + " units (groups and attributes of none) can be searched "
               "whole; there are " + std::to_string(freeUnits(n, range).size()) + ".";
    case RangeFault::TooManyAttributes:
        return "At most " + std::to_string(ws.capacity().attrs) + " attributes can be searched.";
    case RangeFault::OutsideAttributes:
        return "Attribute " + std::to_string(check.attribute) + " is not among the 1 to " + std::to_string(n) + ".";
    case RangeFault::RequiredAndExcluded:
        return "Attribute " + std::to_string(check.attribute) + " is both required and excluded.";
    // These three name no single attribute, so they share the message after the switch, which
    // gives the size limits.
    case RangeFault::MinAboveMax:
    case RangeFault::RequiredAboveMax:
    case RangeFault::TooFewLeft:
        break;
    }
    return "No subset of " + std::to_string(range.minAttrs) + " to " + std::to_string(range.largest(n)) +
           " attributes fits the required and excluded ones.";
}

} // namespace brevold
