/*
 * Maintains one slot's ranked results and joins the lists of several slots. A SlotState is first
 * sized by reset, then offer places each result in both its size's entry and the top list. A K of
 * 0 marks an empty per-size entry here and in mergeBySize. Each change to the lists raises
 * rankChanges, which publishState compares to decide whether to copy them.
 */
#include "topkeeper.h"

#include <algorithm>

namespace brevold {

void TopKeeper::reset(SlotState& state) const
{
    state.top.clear();
    state.top.reserve(std::size_t(top_));
    state.bySize.assign(std::size_t(attrs_ + 1), RankedMask{});
    ++state.rankChanges;
}

bool TopKeeper::before(double acc, int K, const std::string& mask, const RankedMask& b) const
{
    // Compares accuracies first, so a RankedMask with its copied string is built for ties alone.
    if (acc != b.acc)
        return acc > b.acc;
    // Rare: equal accuracies go to the full tie order.
    return rankedBefore(RankedMask{acc, K, mask}, b, bits_);
}

void TopKeeper::offer(SlotState& state, const std::string& mask, int size, int K, double acc) const
{
    if (std::size_t(size) < state.bySize.size()) {
        RankedMask& e = state.bySize[std::size_t(size)];
        if (e.K == 0 || (acc >= e.acc && before(acc, K, mask, e))) {
            e.acc = acc;
            e.K = K;
            e.mask = mask;
            ++state.rankChanges;
        }
    }
    std::vector<RankedMask>& top = state.top;
    const bool full = top.size() >= std::size_t(top_);
    // The test on top_ comes first because a limit of 0 makes an empty list count as full, and
    // back() needs an entry.
    if (top_ < 1 || (full && (acc < top.back().acc || !before(acc, K, mask, top.back()))))
        return;
    // Walks up from the worst entry: with 0.9, 0.8, 0.7 held and 0.85 offered, it stops at 0.8's
    // place, just after 0.9.
    auto at = top.end();
    while (at != top.begin() && before(acc, K, mask, *(at - 1)))
        --at;
    if (full) {
        // Reuses the last entry's storage for the new one.
        RankedMask last = std::move(top.back());
        top.pop_back();
        last.acc = acc;
        last.K = K;
        last.mask = mask;
        top.insert(at, std::move(last));
    } else {
        top.insert(at, RankedMask{acc, K, mask});
    }
    ++state.rankChanges;
}

std::vector<RankedMask> mergeTop(const std::vector<const std::vector<RankedMask>*>& lists, int top, int slotBits)
{
    std::vector<RankedMask> all;
    for (const auto* list : lists)
        all.insert(all.end(), list->begin(), list->end());
    std::sort(all.begin(), all.end(),
              [slotBits](const RankedMask& a, const RankedMask& b) { return rankedBefore(a, b, slotBits); });
    if (all.size() > std::size_t(std::max(top, 0)))
        all.resize(std::size_t(std::max(top, 0)));
    return all;
}

std::vector<RankedMask> mergeBySize(const std::vector<const std::vector<RankedMask>*>& lists, int attrCount,
                                    int slotBits)
{
    // Index 0 stands for size 0, hence one entry more than attrCount.
    std::vector<RankedMask> best(std::size_t(std::max(attrCount, 0) + 1));
    for (const auto* list : lists)
        for (std::size_t s = 0; s < list->size() && s < best.size(); ++s) {
            const RankedMask& e = (*list)[s];
            if (e.K != 0 && (best[s].K == 0 || rankedBefore(e, best[s], slotBits)))
                best[s] = e;
        }
    return best;
}

void publishState(SlotState& to, const SlotState& from)
{
    to.next = from.next;
    to.started = from.started;
    to.bestAcc = from.bestAcc;
    to.bestK = from.bestK;
    to.bestMask = from.bestMask;
    if (to.rankChanges != from.rankChanges) {
        to.top = from.top;
        to.bySize = from.bySize;
        to.rankChanges = from.rankChanges;
    }
}

} // namespace brevold
