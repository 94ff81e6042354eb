#pragma once

#include "searchengine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brevold {

// The walk of a subset range narrower than the full one, split into units: unit 0 holds the
// subset without any free attribute (the required ones alone), unit u >= 1 the subsets whose
// first free attribute (neither required nor excluded) is the u-th. Within a unit the walk is
// depth first, free attributes added in ascending order, each subset met before those that
// extend it; a subset's number in its unit is its place in that walk, so a unit resumes from a
// number.
class RangeUnits {
public:
    RangeUnits(int attrCount, const SubsetRange& range);

    int count() const { return int(free_.size()) + 1; }
    // The subsets of unit u, saturating at INT64_MAX.
    std::int64_t size(int u) const;
    std::int64_t total() const;
    // Whether `mask` is one of unit u's subsets.
    bool contains(int u, const std::string& mask) const;

    // visit(mask, size) for unit u's subsets from number `from` on, in walk order, until it
    // returns false.
    template <typename Visit>
    void walk(int u, std::int64_t from, Visit visit) const;

private:
    // Counted subsets below and at a node of `size` attributes with `left` free attributes after it.
    std::int64_t below(int left, int size) const { return below_[std::size_t(left) * stride_ + std::size_t(size)]; }

    int attrs_;
    int lo_;
    int hi_;
    int required_;
    std::string base_;      // the required attributes alone
    std::vector<int> free_; // from 0, ascending
    std::size_t stride_ = 0;
    std::vector<std::int64_t> below_;
};

template <typename Visit>
void RangeUnits::walk(int u, std::int64_t from, Visit visit) const
{
    std::string mask = base_;
    if (u == 0) {
        if (from == 0 && required_ >= lo_ && required_ <= hi_)
            visit(mask, required_);
        return;
    }
    const int m = int(free_.size());
    if (required_ + 1 > hi_)
        return;
    std::vector<int> chosen{u - 1}; // indices into free_
    chosen.reserve(std::size_t(m));
    mask[std::size_t(free_[std::size_t(u - 1)])] = '1';
    int size = required_ + 1;
    std::int64_t number = 0; // of the node, when counted
    for (;;) {
        bool descend = size < hi_ && chosen.back() + 1 < m;
        if (number + below(m - 1 - chosen.back(), size) <= from) {
            number += below(m - 1 - chosen.back(), size); // the whole subtree lies before `from`
            descend = false;
        } else if (size >= lo_) {
            if (number >= from && !visit(const_cast<const std::string&>(mask), size))
                return;
            ++number;
        }
        if (descend) {
            chosen.push_back(chosen.back() + 1);
            mask[std::size_t(free_[std::size_t(chosen.back())])] = '1';
            ++size;
            continue;
        }
        for (;;) {
            if (chosen.size() == 1)
                return;
            const int j = chosen.back();
            mask[std::size_t(free_[std::size_t(j)])] = '0';
            if (j + 1 < m) {
                chosen.back() = j + 1;
                mask[std::size_t(free_[std::size_t(j + 1)])] = '1';
                break;
            }
            chosen.pop_back();
            --size;
        }
    }
}

} // namespace brevold
