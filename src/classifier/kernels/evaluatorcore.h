#pragma once

#include "alignedpool.h"
#include "boundedselection.h"
#include "data/workspace.h"
#include "classifier/distance.h"
#include "distancekernel.h"
#include "classifier/evaluate.h"
#include "classifier/outcome.h"
#include "lanekernels.h"
#include "maskblockwalker.h"
#include "referencelayout.h"
#include "selection.h"
#include "simd.h"
#include "sumbounds.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brevold {


// Evaluator's work for Rule::Sum: EvaluateAccuracy, fast and with the same bits. It reads the
// reference and query sets through a ReferenceLayout built from them as they stand, its own or one
// it shares with the evaluators of other threads: the sets must not change during its life, as they
// do not during a run or a search.
//
// Per call the measure and the selected attributes are fixed once; distances are computed in
// register tiles, each pair still summing its terms in attribute order. With the vector
// measures the matrix is laid out reference-major, kLanes query objects side by side, and the
// per-class selection runs on kLanes query objects at once (lanesKSmallestSum for K up to
// kLaneKLimit, lanesEveryKSums); otherwise query-major, one query object at a time
// (kSmallestSum, everyKSums). A query object with a NaN distance falls back to the
// literal evaluation's scan, whose outcome with NaN depends on positions.
//
// It runs the instruction-set variants in force on its thread when it is built (simd::active()).
// One per thread: it owns its working memory for its whole life and allocates nothing per
// call. The workspace and the layout are only read, so evaluators on several threads may share
// them.
class EvaluatorCore {
public:
    // The measure's vector kernel; builds its own layout.
    EvaluatorCore(const Workspace& ws, Measure measure);
    // Any other measure, called once per pair, with the selection still fast.
    EvaluatorCore(const Workspace& ws, DistanceFn dist);
    // Evaluates the layout's sets with its measure; shares the layout, only reading it.
    explicit EvaluatorCore(std::shared_ptr<const ReferenceLayout> layout);

    // Evaluator's calls of the same names, with the contracts evaluator.h states.
    double evaluate(int K, const std::string& mask);
    void evaluateEveryK(const std::string& mask, int maxK, double* acc);
    EveryKOutcome sweepEveryK(const std::string& mask, int maxK, double* acc);

    // The fixed-K accuracies of the 2^bits masks that agree with `mask` except at the `bits`
    // attributes from position `first` (from 0): mask v of the block selects attribute first + i
    // where bit i of v is set, whatever `mask` holds there. Every mask of the block is answered:
    // acc[v] equal bit for bit to evaluate(K, mask v), or faults[v] the class sum fault evaluate
    // throws for it (None otherwise). Masks the shared walk cannot take (NaN data, a sum that is
    // not finite, K above the lane limit, a measure without the vector kernel) are evaluated
    // alone. Throws what evaluate throws for labels, and std::invalid_argument for free
    // attributes out of range. Looks at stop between groups of query objects and between masks
    // evaluated alone; returns false when it was set, the block then unanswered.
    bool evaluateBlock(int K, const std::string& mask, int first, int bits, double* acc, SumFault* faults,
                       const std::atomic<bool>* stop = nullptr);
    // The bits of a block for n free attributes and K: all n where a block's work stays within
    // the block work and its memory within MaskBlockWalker::kMaxBits, for these sets; 0 where
    // the shared walk cannot take K. Larger blocks share more, but a caller that shows
    // progress mask by mask waits for the whole block at its first mask.
    int blockBits(int n, int K) const;
    // About how many seconds of one core's work a block or list holds at most.
    void setBlockWork(double seconds);
    // The every-K accuracies of the same block: acc[v * maxK + K - 1] for K = 1..maxK and
    // outcomes[v], equal bit for bit to sweepEveryK(mask v)'s. Throws and stops as
    // evaluateBlock does.
    bool sweepBlock(int maxK, const std::string& mask, int first, int bits, double* acc, EveryKOutcome* outcomes,
                    const std::atomic<bool>* stop = nullptr);
    // The answers of masks[0..count) as evaluateBlock and sweepBlock give a block's, acc[i] or
    // acc[i * maxK + K - 1] for mask i: MaskBlockWalker::evaluateList's walk, each mask sharing
    // the partial sums of its first attributes with the mask before it.
    bool evaluateList(int K, const std::string* masks, int count, double* acc, SumFault* faults,
                      const std::atomic<bool>* stop = nullptr);
    bool sweepList(int maxK, const std::string* masks, int count, double* acc, EveryKOutcome* outcomes,
                   const std::atomic<bool>* stop = nullptr);
    // How many masks a list answers well together, within the block work.
    int listLength(int K, bool everyK) const;

    // sweepBlock's bits for every K up to maxK: its masks cost more than evaluateBlock's and
    // hold an answer per K, so its blocks are smaller.
    int sweepBlockBits(int n, int maxK) const;
    // The bits of a shared walk's block for n free attributes over these sets, fixed K and
    // every K up to kcap, a block's work within blockPairs (masks times pairs): blockBits and
    // sweepBlockBits where the walk takes the block.
    static int walkBits(const ReferenceLayout& sets, int n, double blockPairs);
    static int sweepWalkBits(const ReferenceLayout& sets, int n, int kcap, double blockPairs);
    // The block work of about `seconds` of one core, as setBlockWork takes it.
    static double blockPairsFor(double seconds);

private:
    // Query rows handled together: the block's distances stay in the nearer caches.
    static constexpr int kRowBlock = 20;

    void makeEveryKTables();
    // The checks both block walks share: throws for bad labels or free attributes, clears the
    // walk's done[], and says whether the lanes can take the block at all.
    bool blockTakes(const char* what, int first, int bits);
    // Calls alone(v, mask v) for each mask v of the block the walk left open; false when stop
    // is set before one of them.
    // The walk's list of masks[0..count), after the checks evaluateBlock makes; false when
    // the lanes cannot take it.
    bool listTakes(const char* what, const std::string* masks, int count);
    // Calls alone(i) for each listed mask the walk left open; false when stop is set before one.
    template <typename Alone>
    bool finishListAlone(int count, const std::atomic<bool>* stop, Alone alone);
    template <typename Alone>
    bool finishAlone(const std::string& mask, int first, int bits, const std::atomic<bool>* stop, Alone alone);
    // evaluate() with a class sum fault given back instead of thrown.
    double evaluateOrFault(int K, const std::string& mask, SumFault& fault);
    // The lane paths (lanewalk.cpp): one walk, its policy saying which K it tallies.
    double evaluateLanes(int K, const std::string& mask, SumFault& fault);
    void sweepLanes(int kcap, const std::string& mask);
    template <typename Policy>
    void walkLanes(const Policy& policy, const std::string& mask);
    // One lane group's predictions from sums within bounds of the literal evaluation's.
    template <typename Policy>
    void tallyBounded(const Policy& policy, const SumBounds& bounds, int g, const LaneGroup& group);
    // The lane distances of the tile of query objects from `first` (from 0), tileCount_ of
    // them or the rest, into laneDistances_ at rows of tileStride_.
    void computeLaneDistances(int first);
    // The lane distances of query objects g.. of the present tile.
    const double* tileDistances(int g) const { return laneDistances_.get() + std::size_t(g - tileFirst_); }
    // Row-major distances of query object u (from 0), for the fallbacks.
    const double* queryRow(int u, const std::string& mask);
    // One query object's every-K sums into the tallies; sum of class c, K at s[c * cs + K * ks].
    void tallyEveryK(const double* s, std::size_t cs, std::size_t ks, int kcap, int label);
    void selectAttributes(const std::string& mask);
    void computeDistances(int first, int count, const std::string& mask);
    // perRow(u, row, nan) for each query object u (from 0) in order: its row-major distances
    // to the reference objects in class order, and whether one of them is NaN.
    template <typename PerRow>
    void forEachQueryRow(const std::string& mask, PerRow perRow);
    // The class a query object's sums predict (the lowest on ties).
    int prediction(const double* sum) const;
    void throwIfBadLabels() const;
    int classSize(int c) const { return layout_->classSize(c); }
    const double* classDistances(const double* row, int c) const { return row + layout_->classStart(c); }

    std::shared_ptr<const ReferenceLayout> layout_;
    // The instruction set in force when the evaluator was built, and its variants.
    simd::Isa isa_;
    const SelectionKernels* select_;
    const LaneKernels* lanes_;
    const BoundedKernels* bounded_;
    DistanceKernel kernel_ = nullptr; // vector measures only

    std::vector<int> attrs_;       // the current mask's attributes (from 0)
    AlignedDoubles distances_;     // kRowBlock rows of the layout's stride() distances, on first use
    // Vector measures: refs rows of tileStride_ distances, for tileCount_ query objects at a
    // time, so their memory stays bounded however many there are.
    AlignedDoubles laneDistances_;
    AlignedDoubles tileQueries_; // a tile's selected query columns, where tiles are more than one
    int tileCount_ = 0;
    int tileStride_ = 0;
    int tileFirst_ = 0;
    std::vector<char> nanQuery_;   // query object u has a NaN distance
    // The lane walk's sums: class c, slot k, lane l at [c * laneClass + k * kLanes + l].
    LaneVector<double> laneSums_;
    LaneVector<double> laneSorted_;        // lanesEveryKSums scratch
    LaneVector<std::int64_t> laneCorrect_; // slot k: correct predictions, lane by lane

    double blockPairs_; // a block's or list's work: masks times reference-query pairs
    MaskBlockWalker blockWalker_; // evaluateBlock's walk and its working memory
    std::unique_ptr<bool[]> blockDone_; // the masks of a block the walk answered, on first use
    std::string blockMask_;             // a mask the walk left open
    std::vector<double> blockEveryK_; // sweepBlock: mask v, K at [v * kcap + K - 1]
    MaskBlockWalker::MaskList list_;  // evaluateList's masks as attributes
    std::unique_ptr<bool[]> listDone_; // the listed masks the walk answered, listRoom_ of them
    int listRoom_ = 0;

    std::vector<double> scratch_; // one class's held distances, or its smallest met so far
    std::vector<double> classValues_; // one value per class, from 1
    std::vector<double> classErrors_; // per class, from 1: the bound of its sum's error
    OpenLanes openLanes_;         // predictions the bounds leave open
    LaneVector<std::int64_t> unsure_; // slot k, lane l at [k * kLanes + l]: the bounds leave it open
    LaneVector<double> laneBitonic_;                   // lanesSortedSums scratch
    // Class c's sum for K at [c * kStride_ + K]; for the lane walk's scans, slot k at
    // [c * (slots + 1) + k].
    std::vector<double> sums_;
    std::vector<double> best_;     // per K: smallest sum so far
    std::vector<int> predicted_;   // per K: its class
    std::vector<int> correct_;     // per K: correct predictions
    std::vector<SumFault> faults_; // per K: the fault of its first failing query object
    int kStride_ = 0;
};

} // namespace brevold
