#pragma once

// The exhaustive walk as a search strategy: every subset of the plan's range, over slots of the
// full walk or units of a narrower range.
#include "searchstrategy.h"

#include <cstdint>
#include <memory>
#include <string>

namespace brevold {

class RangeUnits;

// Slot s of the full walk takes the masks that start with s written in base 2 over the first
// slotBits attributes, least significant first, and meets them in the tie order. A range
// narrower than the full one is walked by the units of RangeUnits, which then stand for the
// slots; the slot bits still decide the tie order, and the unit count. All but the empty subset
// (of at most 31 attributes) takes the full walk, slot 0 starting past the empty subset.
class ExhaustiveWalk : public SearchStrategy {
public:
    ExhaustiveWalk(int attrCount, const SubsetRange& range, int slotBits);
    ~ExhaustiveWalk() override;

    int unitCount() const override;
    std::int64_t positionsIn(int u) const override;
    std::int64_t masksBefore(int u, std::int64_t next) const override;
    std::int64_t masksIn(int first, int end) const override;
    bool walkedBefore(int u, const std::string& mask, std::int64_t next) const override;
    bool meetsInTieOrder() const override { return units_ == nullptr; }
    int firstUnitOf(int share, int shares) const override;
    std::unique_ptr<UnitWalker> walker(const SearchEngine& engine) const override;

    bool rangeWalk() const { return units_ != nullptr; }
    bool leavesOutEmpty() const { return leavesOutEmpty_; }
    const RangeUnits* units() const { return units_.get(); }
    // Masks of each slot of the full walk.
    std::int64_t masksPerSlot() const { return std::int64_t(1) << (attrs_ - bits_); }
    std::string prefix(int slot) const;

private:
    int attrs_;
    int bits_;
    bool leavesOutEmpty_ = false;
    std::unique_ptr<const RangeUnits> units_;
};

} // namespace brevold
