#pragma once

#include "searchplan.h"

#include <string>
#include <vector>

namespace brevold {

// The ranked lists of one slot: its `top` best results and its best result of each size, both
// in the tie order of rankedBefore. Cheap for a result that enters neither, as most do.
class TopKeeper {
public:
    TopKeeper(int top, int attrCount, int slotBits) : top_(top), attrs_(attrCount), bits_(slotBits) {}

    // A fresh slot's lists: none yet, and an empty entry (K 0) per size.
    void reset(SlotState& state) const;
    // One result of a mask of `size` attributes.
    void offer(SlotState& state, const std::string& mask, int size, int K, double acc) const;

private:
    bool before(double acc, int K, const std::string& mask, const RankedMask& b) const;

    int top_;
    int attrs_;
    int bits_;
};

// The `top` best of several slots' lists, ranked.
std::vector<RankedMask> mergeTop(const std::vector<const std::vector<RankedMask>*>& lists, int top, int slotBits);
// The best of each size over several slots' lists; sizes 0..attrCount.
std::vector<RankedMask> mergeBySize(const std::vector<const std::vector<RankedMask>*>& lists, int attrCount,
                                    int slotBits);

// to := from, copying the ranked lists only when they have changed since `to` was taken:
// a slot publishes its state after every mask, and its lists change rarely.
void publishState(SlotState& to, const SlotState& from);

} // namespace brevold
