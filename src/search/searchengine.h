#pragma once

#include "searchplan.h"

#include <cstdint>
#include <memory>
#include <string>

namespace brevold {

// The attribute mask of number c of a slot: its prefix followed by c written in base 2 with
// n digits, least significant first.
std::string searchMask(const std::string& prefix, std::uint32_t c, int n);

class RangeUnits;
class ReferenceLayout;

// The exhaustive attribute subset search, without any thread of its own. Built once per
// search from the reference and query sets as the workspace holds them; only read after, so
// every thread's walker shares it.

class SearchEngine {
public:
    static constexpr int kMaxSearchAttrs = 31;
    static constexpr int kMaxSlotBits = 20;

    // The refusal of a search outside the defined range (more than 31 attributes), or empty.
    static std::string rangeRefusal(const Workspace& ws);
    // The same for a plan: the 31-attribute limit holds only for the full range (also without
    // the empty subset); a narrower range takes up to kMaxAttrs. Also refuses a range no subset
    // fits (empty: minAttrs above maxAttrs or the attributes left, required and excluded sharing
    // one, numbers outside 1..FAttrCount).
    static std::string rangeRefusal(const Workspace& ws, const SearchPlan& plan);

    // Throws what the evaluation throws for labels that do not match the class count.
    SearchEngine(const Workspace& ws, const SearchPlan& plan);

    const SearchPlan& plan() const { return plan_; }
    const Workspace& workspace() const { return ws_; }
    int slotBits() const { return bits_; }
    // A range narrower than the full one is walked by the units of RangeUnits, which then
    // stand for the slots; the slot bits still decide the tie order, and the unit count. All but
    // the empty subset (of at most 31 attributes) takes the full walk, slot 0 starting past the
    // empty subset.
    bool rangeWalk() const { return units_ != nullptr; }
    bool leavesOutEmpty() const { return !units_ && plan_.subsets.minAttrs >= 1; }
    const RangeUnits* units() const { return units_.get(); }
    int slotCount() const;
    // Masks of each slot of the full walk.
    std::int64_t masksPerSlot() const { return std::int64_t(1) << (ws_.FAttrCount - bits_); }
    // Masks of slot s (of either walk), and of slots first..end-1: the subsets they walk.
    std::int64_t masksIn(int s) const;
    std::int64_t masksIn(int first, int end) const;
    // The positions of slot s: a finished slot's next mask.
    std::int64_t positionsIn(int s) const;
    // The masks slot s has walked before position `next`.
    std::int64_t masksBefore(int s, std::int64_t next) const;
    std::string prefix(int slot) const { return searchMask("", std::uint32_t(slot), bits_); }
    const std::shared_ptr<const ReferenceLayout>& layout() const { return layout_; }

private:
    const Workspace& ws_;
    SearchPlan plan_;
    int bits_ = 0;
    std::shared_ptr<const ReferenceLayout> layout_;
    std::shared_ptr<const RangeUnits> units_;
};

} // namespace brevold
