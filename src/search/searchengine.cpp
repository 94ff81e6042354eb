/*
 * Binds a workspace and a plan into the read-only object that a search's threads share, and holds
 * the helpers around it. The constructor checks the labels, builds the reference layout and
 * creates the ExhaustiveWalk, to which the slot and mask counts are then forwarded. Slot results
 * are merged in slot order, with ties going to the lowest slot. searchChecksum hashes the sets and
 * the plan, so that a checkpoint can be matched to its search.
 */
#include "searchengine.h"

#include "classifier/evaluate.h"
#include "classifier/evaluator.h"
#include "exhaustivewalk.h"
#include "fnv.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace brevold {

std::string searchMask(const std::string& prefix, std::uint32_t c, int n)
{
    // Prefix 10 with c = 6 and n = 3 gives 10011, as 6 is written 0, 1, 1 from its lowest bit.
    // Bits of c beyond n are dropped, and an n of 0 or less returns the prefix alone.
    std::string mask = prefix;
    mask.reserve(prefix.size() + std::size_t(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) {
        mask += (c & 1u) ? '1' : '0';
        c >>= 1;
    }
    return mask;
}

std::string SearchEngine::rangeRefusal(const Workspace& ws)
{
    if (ws.FAttrCount > kMaxSearchAttrs)
        return "Maksymalna liczba atrybutow dla przeszukiwania wynosi: " + std::to_string(kMaxSearchAttrs);
    return {};
}

// The slot bits are narrowed to the attribute count and then to 0..kMaxSlotBits: 6 bits asked for
// with 4 attributes become 4, which is 16 slots. The engine keeps a reference to the workspace,
// not a copy, so the workspace has to outlive it.
SearchEngine::SearchEngine(const Workspace& ws, const SearchPlan& plan, double blockSeconds)
    : ws_(ws), plan_(plan), bits_(std::clamp(std::min(plan.slotBits, ws.FAttrCount), 0, kMaxSlotBits)),
      blockSeconds_(blockSeconds)
{
    // Sets left by an earlier load may no longer match the class count.
    checkSetLabels(ws);
    layout_ = makeReferenceLayout(ws, plan.measure);
    strategy_ = std::make_unique<const ExhaustiveWalk>(ws.FAttrCount, plan.subsets, bits_);
}

// Defined here because the header only declares SearchStrategy, and unique_ptr needs the complete
// type to delete it.
SearchEngine::~SearchEngine() = default;

int SearchEngine::slotCount() const { return strategy_->unitCount(); }

std::int64_t SearchEngine::positionsIn(int s) const { return strategy_->positionsIn(s); }

std::int64_t SearchEngine::masksBefore(int s, std::int64_t next) const { return strategy_->masksBefore(s, next); }

std::int64_t SearchEngine::masksIn(int first, int end) const { return strategy_->masksIn(first, end); }

void takeIfBetter(SearchBest& best, const SlotState& slot)
{
    // Strictly greater, so an equal accuracy from a higher slot does not replace the one held.
    // Slots therefore have to be passed in ascending order.
    if (slot.bestAcc > best.acc) {
        best.acc = slot.bestAcc;
        best.K = slot.bestK;
        best.mask = slot.bestMask;
    }
}

SearchBest bestOfSlots(const std::vector<SlotState>& slots)
{
    SearchBest best;
    if (slots.empty())
        return best;
    // Slot 0 is copied, not compared: with an accuracy of 0.0 it would not beat the default best,
    // and its K and mask would be lost.
    best.acc = slots[0].bestAcc;
    best.K = slots[0].bestK;
    best.mask = slots[0].bestMask;
    for (std::size_t i = 1; i < slots.size(); ++i)
        takeIfBetter(best, slots[i]);
    return best;
}

// The order and width of the values added are part of the result, so changing either makes earlier
// checksums differ. The block length is left out, since it does not change what is found.
std::uint64_t searchChecksum(const Workspace& ws, const SearchPlan& plan)
{
    Fnv f;
    for (std::int32_t v : {ws.FAttrCount, ws.FFoldSize, ws.FQueryCount, ws.FClassCount, ws.FSmallestClass})
        f.add(v);
    const Capacity& capacity = ws.capacity();
    // The counts were hashed as they stand; here they are clamped to the capacity, so the loops
    // below stay within the stored rows and columns. Rows and labels are numbered from 1.
    const auto attrs = std::size_t(std::clamp(ws.FAttrCount, 0, capacity.attrs));
    for (int i = 1; i <= std::clamp(ws.FFoldSize, 0, capacity.objects); ++i) {
        f.add(ws.FRefData.row(i), attrs * sizeof(double));
        f.add(ws.FRefLabels[i]);
    }
    for (int i = 1; i <= std::clamp(ws.FQueryCount, 0, capacity.objects); ++i) {
        f.add(ws.FQueryData.row(i), attrs * sizeof(double));
        f.add(ws.FQueryLabels[i]);
    }
    f.add(std::int32_t(plan.kMode));
    // K counts only in fixed-K mode; otherwise 0 goes in, so a leftover K does not tell two equal
    // searches apart.
    f.add(plan.kMode == KMode::FixedK ? plan.K : 0);
    f.add(std::int32_t(plan.slotBits));
    // A checkpoint of one measure or rule never resumes a search with another.
    f.add(measureRow(plan.measure).checksumCode);
    // A rule whose code is 0 adds nothing, so its checksum equals one computed without this step.
    if (const std::int32_t rule = ruleRow(plan.rule).checksumCode; rule != 0)
        f.add(rule);
    // Sets with values filled in say how, beyond the values they took.
    if (!ws.FFilling.groups.empty()) {
        f.add(std::int32_t(ws.FFilling.imputation) + 1);
        for (const FillGroup& g : ws.FFilling.groups) {
            f.add(std::int32_t(g.nominal));
            for (const int a : g.attrs)
                f.add(std::int32_t(a));
        }
    }
    for (const std::int32_t v : plan.dataShape)
        f.add(v);
    // Only a ranked search says more, so that the checksums of the others stay as they were.
    if (plan.keepsRanks(ws.FAttrCount)) {
        const SubsetRange& r = plan.subsets;
        // largest() resolves a maxAttrs of -1, so it hashes like the attribute count written out.
        // The list sizes go in ahead of the lists, which keeps required 1 with excluded 2 apart
        // from both being required.
        for (std::int32_t v : {std::int32_t(plan.top), std::int32_t(r.minAttrs), std::int32_t(r.largest(ws.FAttrCount)),
                               std::int32_t(r.required.size()), std::int32_t(r.excluded.size())})
            f.add(v);
        for (int a : r.required)
            f.add(std::int32_t(a));
        for (int a : r.excluded)
            f.add(std::int32_t(a));
        // Each group's size precedes its members, so groups {1, 2}, {3} and {1}, {2, 3} hash
        // different sequences.
        for (const std::vector<int>& g : r.groups) {
            f.add(std::int32_t(g.size()));
            for (int a : g)
                f.add(std::int32_t(a));
        }
    }
    return f.value();
}

} // namespace brevold
