/*
 * Cuts the walk over a plan's subsets into units and answers how many masks they hold and whether
 * a mask came before a given position. The constructor fixes one of two modes: without units_,
 * counts and positions come from bit arithmetic on slot numbers; with it, RangeUnits supplies
 * them. A full walk without the empty subset still keeps that subset's position in slot 0, so mask
 * counts there run one behind positions.
 */
#include "exhaustivewalk.h"

#include "rangewalk.h"
#include "searchengine.h"
#include "slotwalker.h"

#include <algorithm>

namespace brevold {

ExhaustiveWalk::ExhaustiveWalk(int attrCount, const SubsetRange& range, int slotBits)
    : attrs_(attrCount), bits_(slotBits)
{
    const bool whole = range.isFull(attrCount) ||
                       (range.allButEmpty(attrCount) && attrCount <= SearchEngine::kMaxSearchAttrs);
    if (!whole)
        units_ = std::make_unique<const RangeUnits>(attrCount, range, slotBits);
    leavesOutEmpty_ = whole && range.minAttrs >= 1;
}

ExhaustiveWalk::~ExhaustiveWalk() = default;

int ExhaustiveWalk::unitCount() const { return units_ ? units_->count() : 1 << bits_; }

std::int64_t ExhaustiveWalk::positionsIn(int u) const { return units_ ? units_->size(u) : masksPerSlot(); }

std::int64_t ExhaustiveWalk::masksBefore(int u, std::int64_t next) const
{
    return next - (leavesOutEmpty_ && u == 0 && next > 0 ? 1 : 0);
}

std::int64_t ExhaustiveWalk::masksIn(int first, int end) const
{
    if (!units_)
        return std::int64_t(std::max(end - first, 0)) * masksPerSlot() - (leavesOutEmpty_ && first == 0 && end > 0);
    std::int64_t sum = 0;
    for (int s = first; s < end; ++s)
        sum += units_->size(s);
    return sum;
}

std::string ExhaustiveWalk::prefix(int slot) const { return searchMask("", std::uint32_t(slot), bits_); }

bool ExhaustiveWalk::walkedBefore(int u, const std::string& mask, std::int64_t next) const
{
    if (mask.size() != std::size_t(attrs_))
        return false;
    if (units_) {
        const std::int64_t number = units_->numberIn(u, mask);
        return number >= 0 && number < next;
    }
    const std::string head = prefix(u);
    // The attributes after the prefix give the position, lowest bit first: with 5 attributes and 2
    // slot bits, mask 10110 is position 3 of slot 1.
    std::int64_t number = 0;
    for (std::size_t i = head.size(); i < mask.size(); ++i)
        number |= std::int64_t(mask[i] == '1') << (i - head.size());
    return mask.compare(0, head.size(), head) == 0 && number < next;
}

int ExhaustiveWalk::firstUnitOf(int share, int shares) const
{
    const int units = unitCount();
    if (share >= shares)
        return units;
    // Slots of the full walk hold as many masks each: whole slots, the first ones one more.
    if (!units_) {
        // 16 slots over 5 shares start at 0, 4, 7, 10 and 13.
        const int base = units / shares;
        const int extra = units % shares;
        return share * base + std::min(share, extra);
    }
    // Range units differ by one subset at most, and there may be fewer than shares: each share
    // takes the whole units that start within its equal part of the subsets.
    const long double part = static_cast<long double>(masksIn(0, units)) * share / shares;
    // Three units of one subset each over 5 shares start at 0, 1, 2, 2 and 3, so shares 2 and 4
    // get nothing.
    std::int64_t before = 0;
    int u = 0;
    while (u < units && static_cast<long double>(before) < part)
        before += units_->size(u++);
    return u;
}

std::unique_ptr<UnitWalker> ExhaustiveWalk::walker(const SearchEngine& engine) const
{
    return std::make_unique<SlotWalker>(engine, *this);
}

} // namespace brevold
