/*
 * Scores blocks of attribute masks under the vote rules. evaluateBlock and sweepBlock have takes
 * check the block, set K_ and everyK_, and pass this object to the walker, which calls back tally
 * with the distances of a group of lanes. There each lane's K-th distance bounds its held list,
 * hold puts that list in order, and vote with largestVote turns it into counts of correct
 * predictions. K_, everyK_ and the buffers are members overwritten along the way, so one object
 * serves one call at a time.
 */
#include "voteblocks.h"

#include "classifier/evaluator.h"
#include "evaluatorcore.h"
#include "metric.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace brevold {

// walker_ is built from *layout_ and isa_, so both must stay declared before it.
VoteBlocks::VoteBlocks(std::shared_ptr<const ReferenceLayout> layout, Rule rule)
    : layout_(std::move(layout)), rule_(rule), isa_(simd::active()), nearest_(&voteSelectionKernels(isa_)),
      walker_(*layout_, selectionKernels(isa_), laneKernels(isa_, kernelMeasure(layout_->measure())),
              boundedKernels(isa_))
{
    const ReferenceLayout& sets = *layout_;
    blockPairs_ = EvaluatorCore::blockPairsFor(kLongestBlockSeconds);
    rootVotes_ = sets.vectorMeasure() &&
                 withMetric(sets.measure(), [](auto metric) { return decltype(metric)::kRootVote; });
    done_.reset(new bool[std::size_t(1) << MaskBlockWalker::kMaxBits]);
    // Class labels index votes_ directly: entry 0 stays unused, and std::max keeps a negative
    // class count from turning into a huge size.
    votes_.assign(std::size_t(std::max(sets.classes(), 0)) + 1, 0.0);
    // Sets with a label out of range are never evaluated: every call throws first.
    if (!sets.labelError().empty())
        return;
    rowOf_.assign(std::size_t(sets.refs()), 0);
    labelOf_.assign(std::size_t(sets.refs()), 0.0);
    for (int c = 1; c <= sets.classes(); ++c)
        for (int pos = sets.classStart(c); pos < sets.classStart(c) + sets.classSize(c); ++pos) {
            // Distances arrive in layout order, grouped by class, but ties are settled in
            // reference order; rowOf_ leads from the second to the first. With eight lanes,
            // reference object 5 at position 3 gives rowOf_[4] = 24.
            const std::size_t j = std::size_t(sets.referenceAt(pos) - 1);
            rowOf_[j] = pos * kLanes;
            labelOf_[j] = double(c);
        }
    values_.resize(std::size_t(sets.refs()));
}

int VoteBlocks::blockBits(int n) const
{
    // Zero bits mean a block of one mask, which takes then leaves open.
    return layout_->vectorMeasure() ? EvaluatorCore::walkBits(*layout_, n, blockPairs_) : 0;
}

void VoteBlocks::setBlockWork(double seconds) { blockPairs_ = EvaluatorCore::blockPairsFor(seconds); }

// With 20 reference objects a maxK of 50 becomes 20, and a maxK of 0 becomes 1.
int VoteBlocks::sweepCap(int maxK) const { return std::max(1, std::min(maxK, layout_->refs())); }

int VoteBlocks::sweepBlockBits(int n, int maxK) const
{
    return layout_->vectorMeasure() ? EvaluatorCore::sweepWalkBits(*layout_, n, sweepCap(maxK), blockPairs_) : 0;
}

bool VoteBlocks::takes(const char* what, int first, int bits)
{
    const ReferenceLayout& sets = *layout_;
    if (!sets.labelError().empty())
        throw std::out_of_range(sets.labelError());
    // Must come before the fill below, which shifts by bits and writes 2^bits entries of done_.
    if (bits < 0 || bits > MaskBlockWalker::kMaxBits)
        throw std::invalid_argument(std::string(what) + ": bits out of range");
    if (first < 0)
        throw std::invalid_argument(std::string(what) + ": first out of range");
    // Cleared even when the block is then refused, so answered cannot report a mask of an earlier
    // block.
    std::fill_n(done_.get(), 1 << bits, false);
    return sets.vectorMeasure() && sets.classes() >= 1 && first + bits <= sets.attrs();
}

bool VoteBlocks::evaluateBlock(int K, const std::string& mask, int first, int bits, double* acc,
                               const std::atomic<bool>* stop)
{
    // A refused block is not a failure: the result is true unless stop is set, and every mask
    // stays open.
    if (!takes("evaluateBlock", first, bits))
        return !(stop && stop->load(std::memory_order_relaxed));
    // K_ may exceed the number of reference objects here; tally limits the held count itself.
    K_ = std::max(K, 1);
    everyK_ = false;
    return walker_.evaluateDecided(*this, 1, mask, first, bits, acc, done_.get(), stop);
}

bool VoteBlocks::sweepBlock(int maxK, const std::string& mask, int first, int bits, double* acc,
                            const std::atomic<bool>* stop)
{
    if (!takes("sweepBlock", first, bits))
        return !(stop && stop->load(std::memory_order_relaxed));
    K_ = sweepCap(maxK);
    everyK_ = true;
    return walker_.evaluateDecided(*this, K_, mask, first, bits, acc, done_.get(), stop);
}

double VoteBlocks::kthAlone(const double* d, int l, int count)
{
    const int refs = layout_->refs();
    if (count < 1 || K_ >= refs)
        return __builtin_inf(); // every one is held
    // nth_element reorders what it searches, so the lane is first gathered from its stride in d.
    std::vector<double>& values = values_;
    for (int pos = 0; pos < refs; ++pos)
        values[std::size_t(pos)] = d[std::size_t(pos) * kLanes + std::size_t(l)];
    std::nth_element(values.begin(), values.begin() + (count - 1), values.begin() + refs);
    return values[std::size_t(count - 1)];
}

void VoteBlocks::hold(int l, int count)
{
    // Below the K-th distance fewer than K, then as many at it as fill the list, the first met.
    HeldNear* below = near_.data() + std::size_t(l) * (2 * std::size_t(count) + 2);
    const HeldNear* at = below + count + 1;
    // Order matters beyond the fixed-K plain vote: weighted votes round as they are added, and an
    // every-K tally reads the first K entries for each K.
    const int nb = below_[l];
    // Nearest first, equal ones in reference order; a plain vote over one K counts alone.
    if (everyK_ || ruleRow(rule_).weighsVotes)
        std::sort(below, below + nb,
                  [](const HeldNear& a, const HeldNear& b) { return a.d < b.d || (a.d == b.d && a.j < b.j); });
    // Entries at the K-th distance are already in reference order. With count 3 and two below, the
    // list becomes below[0], below[1], at[0], and further ties are dropped.
    for (int k = 0; k < count; ++k) {
        const HeldNear& n = k < nb ? below[k] : at[k - nb];
        heldD_[std::size_t(k) * kLanes + std::size_t(l)] = n.d;
        heldLabel_[std::size_t(k) * kLanes + std::size_t(l)] = labelOf_[std::size_t(n.j)];
    }
}

// A distance of 4 gives a weighted vote of 0.5 where rootVotes_ is set and 0.25 where it is not.
// With atZero set the division is never reached, so no zero distance is divided by.
void VoteBlocks::vote(int l, int m, bool atZero) const
{
    const double d = heldD_[std::size_t(m) * kLanes + std::size_t(l)];
    double& v = votes_[std::size_t(heldLabel_[std::size_t(m) * kLanes + std::size_t(l)])];
    if (!ruleRow(rule_).weighsVotes || (atZero && d == 0.0))
        v = v + 1.0;
    else if (!atZero)
        v = v + 1.0 / (rootVotes_ ? std::sqrt(d) : d);
}

int VoteBlocks::largestVote() const
{
    // Entry 1 exists because takes refuses sets without classes; the strict comparison below keeps
    // the lower class on a tie.
    int best = 1;
    for (int c = 2; c < int(votes_.size()); ++c)
        if (votes_[std::size_t(c)] > votes_[std::size_t(best)])
            best = c;
    return best;
}

bool VoteBlocks::tally(const double* d, const LaneGroup& group, int slots, int* correct)
{
    const int count = std::min(K_, layout_->refs());
    near_.resize(kLanes * (2 * std::size_t(count) + 2));
    heldD_.resize(std::size_t(std::max(count, 1)) * kLanes);
    heldLabel_.resize(std::size_t(std::max(count, 1)) * kLanes);
    // The lane kernel has cases up to kLaneKLimit only; a larger K selects lane by lane, and idle
    // lanes get a filler that lanesHeld masks out.
    if (K_ <= kLaneKLimit) {
        nearest_->lanesKth(d, layout_->refs(), K_, kth_);
    } else {
        for (int l = 0; l < kLanes; ++l)
            kth_[l] = l < group.lanes ? kthAlone(d, l, count) : 0.0;
    }
    nearest_->lanesHeld(d, rowOf_.data(), layout_->refs(), kth_, count, group.lanes, near_.data(), below_, at_);
    for (int l = 0; l < group.lanes; ++l)
        hold(l, count);
    // A held distance that is not finite refuses the query object: the caller evaluates the
    // mask alone, which says for which K.
    for (int k = 0; k < count; ++k)
        for (int l = 0; l < group.lanes; ++l)
            if (!std::isfinite(heldD_[std::size_t(k) * kLanes + std::size_t(l)]))
                return false;
    // Counting starts only after every lane has passed the check above, so a refused group leaves
    // correct untouched.
    for (int l = 0; l < group.lanes; ++l) {
        const int label = int(group.labels[l]);
        std::fill(votes_.begin(), votes_.end(), 0.0);
        // Sorted: a zero distance among the held is the first one.
        const bool atZero = count > 0 && heldD_[std::size_t(l)] == 0.0;
        if (!everyK_) {
            for (int m = 0; m < count; ++m)
                vote(l, m, atZero);
            // A fixed K has one slot, number 1, whatever K_ is.
            correct[1] += largestVote() == label;
            continue;
        }
        // Each K's votes are the K - 1's and the K-th nearest's, added in the same order.
        for (int K = 1; K <= slots; ++K) {
            // Without reference objects count is 0 while sweepCap still gives one K; nothing votes
            // then and class 1 wins.
            if (K <= count)
                vote(l, K - 1, atZero);
            correct[K] += largestVote() == label;
        }
    }
    return true;
}

} // namespace brevold
