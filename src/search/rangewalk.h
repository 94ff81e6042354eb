#pragma once

#include "searchplan.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brevold {

// The walk of a subset range narrower than the full one: depth first from the required
// attributes alone, free units (groups or attributes of none, neither required nor excluded)
// added in the order of their lowest attribute, each subset met before those that extend it;
// a unit adds all its attributes to a subset's size. A subset's number is its place in that walk.
// The walk is cut into units of consecutive numbers, their subset counts as equal as whole
// numbers allow, so that threads and ranks taking units share the work evenly; a subset's
// number in its unit is its place there, so a unit resumes from a number.
class RangeUnits {
public:
    // The units a walk is cut into: as many as the search's slots, within these bounds (fewer
    // where the range holds fewer subsets).
    static constexpr int kLeastUnits = 64;
    static constexpr int kMostUnits = 4096;
    static int unitsFor(int slotBits);

    RangeUnits(int attrCount, const SubsetRange& range, int slotBits = 0);

    int count() const { return int(starts_.size()) - 1; }
    // The subsets of unit u. Counts saturate at INT64_MAX, past which no walk is exact; such a
    // range could not be walked in any case.
    std::int64_t size(int u) const { return starts_[std::size_t(u) + 1] - starts_[std::size_t(u)]; }
    std::int64_t total() const { return total_; }
    // The number of `mask` within unit u, or -1 where it is none of the unit's subsets.
    std::int64_t numberIn(int u, const std::string& mask) const;
    bool contains(int u, const std::string& mask) const { return numberIn(u, mask) >= 0; }

    // visit(mask, size) for unit u's subsets from number `from` on, in walk order, until it
    // returns false.
    template <typename Visit>
    void walk(int u, std::int64_t from, Visit visit) const;

private:
    // Counted subsets below and at a node of `size` attributes with the last `left` free units
    // after it; none past the largest size.
    std::int64_t below(int left, int size) const
    {
        return size > hi_ ? 0 : below_[std::size_t(left) * stride_ + std::size_t(size)];
    }
    // Sets or clears free unit j's attributes.
    void mark(std::string& mask, int j, char bit) const
    {
        for (int a : free_[std::size_t(j)])
            mask[std::size_t(a)] = bit;
    }
    int weight(int j) const { return int(free_[std::size_t(j)].size()); }
    // The number of `mask` in the whole walk, or -1 where the range does not hold it.
    std::int64_t numberOf(const std::string& mask) const;

    int lo_;
    int hi_;
    int required_;
    std::string base_;      // the required attributes alone
    std::vector<std::vector<int>> free_; // each unit's attributes from 0, ascending
    std::size_t stride_ = 0;
    std::vector<std::int64_t> below_;
    std::int64_t total_ = 0;
    std::vector<std::int64_t> starts_; // unit u holds numbers starts_[u] .. starts_[u + 1] - 1
};

template <typename Visit>
void RangeUnits::walk(int u, std::int64_t from, Visit visit) const
{
    const std::int64_t end = starts_[std::size_t(u) + 1];
    if (from < 0 || from >= size(u))
        return;
    const std::int64_t begin = starts_[std::size_t(u)] + from;
    const int m = int(free_.size());
    std::string mask = base_;
    std::vector<int> chosen; // indices into free_, ascending
    chosen.reserve(std::size_t(m));
    int size = required_;
    std::int64_t number = 0; // of the node, when counted
    for (;;) {
        if (number >= end)
            return;
        const int left = m - 1 - (chosen.empty() ? -1 : chosen.back());
        const std::int64_t subtree = below(left, size);
        bool descend = size < hi_ && left > 0;
        if (subtree <= begin - number) {
            number += subtree; // the whole subtree lies before `begin`
            descend = false;
        } else if (size >= lo_ && size <= hi_) { // a unit may take a subset past the largest size
            if (number >= begin && !visit(const_cast<const std::string&>(mask), size))
                return;
            ++number;
        }
        if (descend) {
            chosen.push_back(chosen.empty() ? 0 : chosen.back() + 1);
            mark(mask, chosen.back(), '1');
            size += weight(chosen.back());
            continue;
        }
        for (;;) {
            if (chosen.empty())
                return;
            const int j = chosen.back();
            mark(mask, j, '0');
            size -= weight(j);
            if (j + 1 < m) {
                chosen.back() = j + 1;
                mark(mask, j + 1, '1');
                size += weight(j + 1);
                break;
            }
            chosen.pop_back();
        }
    }
}

} // namespace brevold
