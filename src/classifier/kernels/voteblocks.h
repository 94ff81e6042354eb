#pragma once

#include "boundedselection.h"
#include "classifier/rules.h"
#include "lanekernels.h"
#include "maskblockwalker.h"
#include "referencelayout.h"
#include "selection.h"
#include "simd.h"
#include "voteselection.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace brevold {

// The vote rules' blocks of masks (Rule::Vote, Rule::Weighted, without leave-one-out): the
// walk and partial sums of the sum rule's blocks (MaskBlockWalker), each mask's distances then
// decided by its K nearest, kLanes query objects at once. A mask the walk cannot take (NaN,
// a held distance that is not finite) is left open for the caller to evaluate alone, as is
// every mask of a measure without the vector kernel.
//
// It runs the instruction-set variants in force on its thread when it is built. One per
// thread; the layout is only read.
class VoteBlocks : private MaskBlockWalker::Decider {
public:
    VoteBlocks(std::shared_ptr<const ReferenceLayout> layout, Rule rule);

    // The bits of a block for n free attributes, as the sum rule's blocks take them.
    int blockBits(int n) const;
    int sweepBlockBits(int n, int maxK) const;
    // Evaluator::setBlockWork's.
    void setBlockWork(double seconds);

    // The fixed-K accuracies of the 2^bits masks of the block (Evaluator::evaluateBlock's),
    // acc[v] for each mask answered(v). Throws what the literal throws for labels, and
    // std::invalid_argument for free attributes out of range. False when stop was set.
    bool evaluateBlock(int K, const std::string& mask, int first, int bits, double* acc,
                       const std::atomic<bool>* stop);
    // Every K = 1..kcap, kcap = sweepCap(maxK): acc[v * kcap + K - 1] for each mask answered.
    bool sweepBlock(int maxK, const std::string& mask, int first, int bits, double* acc,
                    const std::atomic<bool>* stop);
    // Past the reference objects every K holds them all and gives the same.
    int sweepCap(int maxK) const;
    bool answered(int v) const { return done_[std::size_t(v)]; }

private:
    bool tally(const double* d, const LaneGroup& group, int slots, int* correct) override;
    bool takes(const char* what, int first, int bits);
    // Lane l's count-th smallest distance, for a K past the lane kernel; +inf where every
    // reference object is held.
    double kthAlone(const double* d, int l, int count);
    // Lane l's held list from lanesHeld's into heldD_ and heldLabel_, rows of kLanes: `count`
    // of them, nearest first.
    void hold(int l, int count);
    // Lane l's m-th nearest votes for its class; atZero: some of the nearest are at distance 0,
    // and only those vote.
    void vote(int l, int m, bool atZero) const;
    // The class with the largest vote, the lowest on ties.
    int largestVote() const;

    std::shared_ptr<const ReferenceLayout> layout_;
    Rule rule_;
    bool rootVotes_ = false; // the weighted vote takes the square root of each distance
    simd::Isa isa_;
    const VoteSelectionKernels* nearest_;
    MaskBlockWalker walker_;
    double blockPairs_ = 0.0; // a block's work: masks times reference-query pairs
    int K_ = 1;               // fixed K, or the largest of every K
    bool everyK_ = false;
    std::vector<int> rowOf_;        // reference object j (from 0): its row's offset in a mask's distances
    std::vector<double> labelOf_;   // and its label
    std::unique_ptr<bool[]> done_;
    LaneVector<double> heldD_, heldLabel_; // row k, lane l: the k-th nearest
    std::vector<HeldNear> near_;         // lanesHeld's lists
    int below_[kLanes], at_[kLanes];
    std::vector<double> values_;         // one lane's distances, for a K past the lane kernel
    alignas(64) double kth_[kLanes];
    mutable std::vector<double> votes_; // one vote per class, from 1
};

} // namespace brevold
