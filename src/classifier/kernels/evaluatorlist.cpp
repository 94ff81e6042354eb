// EvaluatorCore's lists of masks: the range walk's subsets and a sequential step's candidates.
#include "evaluatorcore.h"

#include <algorithm>
#include <stdexcept>

namespace brevold {

// The count is the block work divided by the reference-query pairs of one mask, then capped, and
// at least 1 so that sets too large for the block work still move on mask by mask. With 1000
// references, 500 query objects and a block work of 1e9 pairs, a fixed-K list holds 2000 masks and
// an every-K list 500.
int EvaluatorCore::listLength(int K, bool everyK) const
{
    // An every-K mask costs a sort per class, about four fixed-K ones, and holds an answer per
    // K up to the largest class.
    constexpr double kMostMasks = 4096;
    constexpr double kMostAnswers = 1 << 20;
    if (!layout_->vectorMeasure() || (!everyK && std::max(K, 1) > kLaneKLimit))
        return 1;
    // Empty sets count as one pair, which keeps the division below defined.
    const double pairs = double(std::max(layout_->refs(), 1)) * double(std::max(layout_->queries(), 1));
    double masks = std::min(blockPairs_ / pairs, kMostMasks);
    if (everyK)
        masks = std::min(masks / 4.0, kMostAnswers / double(std::max(layout_->largestClass(), 1)));
    return int(std::max(masks, 1.0));
}

bool EvaluatorCore::listTakes(const char* what, const std::string* masks, int count)
{
    const ReferenceLayout& sets = *layout_;
    throwIfBadLabels();
    if (count < 0)
        throw std::invalid_argument(std::string(what) + ": count out of range");
    if (listRoom_ < count) {
        listDone_.reset(new bool[std::size_t(count)]);
        listRoom_ = count;
    }
    // Cleared before the early return below: when the lanes take nothing, finishListAlone must
    // find every mask open.
    std::fill_n(listDone_.get(), count, false);
    if (!sets.vectorMeasure() || sets.classes() < 1)
        return false;
    // The attributes evaluate() reads of each mask.
    list_.clear();
    const int attrs = sets.attrs();
    for (int i = 0; i < count; ++i) {
        const std::string& m = masks[i];
        // A mask shorter than the attributes leaves the rest unselected, and characters past them
        // are ignored.
        const int last = std::min(attrs, int(m.size()));
        for (int a = 0; a < last; ++a)
            if (m[std::size_t(a)] == '1')
                list_.attrs.push_back(a);
        // Pushed even for a mask that selects nothing, so each mask keeps its entry: "101" then
        // "010" push the ends 2 and 3.
        list_.starts.push_back(int(list_.attrs.size()));
    }
    return true;
}

template <typename Alone>
bool EvaluatorCore::finishListAlone(int count, const std::atomic<bool>* stop, Alone alone)
{
    for (int i = 0; i < count; ++i) {
        if (listDone_[std::size_t(i)])
            continue;
        // Checked only before an open mask, so a list the walk fully answered returns true even
        // with stop set.
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        alone(i);
    }
    return true;
}

bool EvaluatorCore::evaluateList(int K, const std::string* masks, int count, double* acc, SumFault* faults,
                                 const std::atomic<bool>* stop)
{
    K = std::max(K, 1);
    // listTakes comes first whatever K is, since it checks the labels and clears listDone_, which
    // finishListAlone reads.
    if (listTakes("evaluateList", masks, count) && K <= kLaneKLimit) {
        if (!blockWalker_.evaluateList(K, 0, list_, acc, listDone_.get(), stop))
            return false;
    }
    std::fill_n(faults, count, SumFault::None);
    return finishListAlone(count, stop, [&](int i) { acc[i] = evaluateOrFault(K, masks[i], faults[i]); });
}

bool EvaluatorCore::sweepList(int maxK, const std::string* masks, int count, double* acc, EveryKOutcome* outcomes,
                              const std::atomic<bool>* stop)
{
    const bool takes = listTakes("sweepList", masks, count);
    std::fill_n(outcomes, count, EveryKOutcome{std::max(maxK, 0), SumFault::None});
    if (maxK < 1)
        return true;
    if (takes) {
        // As in sweepEveryK: past the largest class every K gives the same.
        const int kcap = std::max(1, std::min(maxK, layout_->largestClass()));
        // The walk writes rows of kcap sums while acc has rows of maxK, hence the buffer between
        // them.
        blockEveryK_.resize(std::size_t(count) * std::size_t(kcap));
        if (!blockWalker_.evaluateList(0, kcap, list_, blockEveryK_.data(), listDone_.get(), stop))
            return false;
        // With kcap 3 and maxK 5, K = 4 and 5 repeat the answer for 3. Rows of masks left open are
        // copied too, then answered anew below.
        for (int i = 0; i < count; ++i)
            for (int K = 1; K <= maxK; ++K)
                acc[std::size_t(i) * std::size_t(maxK) + std::size_t(K - 1)] =
                    blockEveryK_[std::size_t(i) * std::size_t(kcap) + std::size_t(std::min(K, kcap) - 1)];
    }
    return finishListAlone(count, stop, [&](int i) {
        outcomes[i] = sweepEveryK(masks[i], maxK, acc + std::size_t(i) * std::size_t(maxK));
    });
}

} // namespace brevold
