#pragma once

#include "alignedpool.h"
#include "boundedselection.h"
#include "lanekernels.h"
#include "metric.h"
#include "referencelayout.h"
#include "selection.h"
#include "sumbounds.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace brevold {

// EvaluatorCore::evaluateBlock's walk: the fixed-K accuracies of the 2^bits masks that agree
// with `mask` except at the free attributes first..first + bits - 1. For each group of kLanes
// query objects it visits the masks depth first, depth i deciding free attribute first + i:
// left out, the partial sums go down as they are; selected, its term is added into the next
// depth's matrix. Masks that share their leading attributes so share those attributes' sums,
// and each distance still sums its terms in attribute order.
//
// Reads the layout, which must outlive it; owns its working memory, made on first use.
class MaskBlockWalker {
public:
    static constexpr int kMaxBits = 18;

    // What decides a mask's predictions in place of the class sums: the vote rules.
    class Decider {
    public:
        virtual ~Decider() = default;
        // Mask distances d (refs rows of kLanes, in the layout's positions) of one group: adds
        // each valid lane's correct predictions for slot k = 1..slots into correct[k]. False
        // when the group cannot be decided here, the mask then left open.
        virtual bool tally(const double* d, const LaneGroup& group, int slots, int* correct) = 0;
    };

    MaskBlockWalker(const ReferenceLayout& sets, const SelectionKernels& select, const LaneKernels& lanes,
                    const BoundedKernels& bounded);

    // evaluateBlock for the vector measures, with 1 <= K <= kLaneKLimit, at least one class and
    // the free attributes within the sets' attributes; done[] is all false on entry.
    bool evaluate(int K, const std::string& mask, int first, int bits, double* acc, bool* done,
                  const std::atomic<bool>* stop);
    // The same for every K = 1..kcap at once, acc[v * kcap + K - 1], from the bounded sums
    // alone: a mask they cannot take is left open (done[v] false).
    bool evaluateEveryK(int kcap, const std::string& mask, int first, int bits, double* acc, bool* done,
                        const std::atomic<bool>* stop);
    // The same block decided by `decider` for slots 1..slots, acc[v * slots + k - 1]: the
    // vector measures, at least one class. A mask it refuses for a group is left open.
    bool evaluateDecided(Decider& decider, int slots, const std::string& mask, int first, int bits, double* acc,
                         bool* done, const std::atomic<bool>* stop);

    // A list of masks, mask i selecting attrs[starts[i]] < ... < attrs[starts[i + 1] - 1].
    struct MaskList {
        std::vector<int> attrs;
        std::vector<int> starts{0};
        int count() const { return int(starts.size()) - 1; }
        void clear() { attrs.clear(), starts.assign(1, 0); }
    };
    // The fixed-K accuracies (K >= 1, acc[i]) or every-K ones (K 0, acc[i * kcap + K - 1]) of
    // the listed masks, as evaluate() and evaluateEveryK() answer a block's. For each group of
    // query objects the masks are walked in their order over a stack of levels, level j holding
    // the sums of a mask's first j attributes: a mask starts from the deepest level its first
    // attributes share with the mask walked before it. A list in depth-first order, each mask
    // after its parent and beside its siblings, so adds about one term a mask. Masks with an
    // attribute that can make a distance NaN are left open.
    bool evaluateList(int K, int kcap, const MaskList& list, double* acc, bool* done, const std::atomic<bool>* stop);

private:
    // The attributes every mask selects before the free ones and after them, and the free ones
    // that can make a distance NaN. False when a fixed one can: the block is then left whole
    // to evaluate()'s scan.
    bool setUp(const std::string& mask, int first, int bits);
    bool run(const std::string& mask, int first, int bits, double* acc, bool* done, const std::atomic<bool>* stop);
    // Working memory for `levels` levels and `masks` masks of the block or list.
    void makeMemory(int levels, std::size_t masks);
    // The list's masks a walk takes, and how many first attributes each shares with the one
    // taken before it.
    void listWalked(const MaskList& list);
    void walkList(const double* q, const LaneGroup& group, const MaskList& list);
    // acc and done of `count` masks from their correct predictions, done where walked.
    void answer(int count, double* acc, bool* done, const char* walked) const;
    // The named walk over one group of query objects, with an explicit stack of levels: level
    // i + 1 holds the partial sums after depth i selected its attribute.
    void walkDepthFirst(const double* q, const LaneGroup& group);
    // Each mask's bounds on its class sums.
    void findBounds();
    // Fixed K where bounds decide: mask v's sums, in plus attribute a's terms, made into out as
    // the scan reads them with the tail attributes' terms added, so the level a deeper depth
    // starts from is made and scanned in one pass. False where it does not apply, out left
    // unmade.
    bool finishMade(unsigned v, const double* in, double* out, int a, const double* q, const LaneGroup& group);
    // Mask v's distances d are ready: its class sums, then its correct predictions.
    void finish(unsigned v, const double* d, const double* q, const LaneGroup& group);
    // The same with sums the bounds decide, the literal evaluation's scan where they leave one
    // open: correct[k] for slot k.
    void finishBounded(const SumBounds& bounds, const double* d, const LaneGroup& group, int* correct);
    // The class sums in sums_ are ready: counts what the bounds decide into correct[k], and
    // settles the open predictions with the literal evaluation's scans over the distances d.
    void tallyBounded(const SumBounds& bounds, const double* d, const LaneGroup& group, int* correct);
    // The counting alone: true when the bounds leave a prediction open (unsure_).
    bool tallyDecided(const SumBounds& bounds, const LaneGroup& group, int* correct);
    // out = in (null: 0.0) plus the terms of attrs[0..n) for query objects q.
    void addTerms(const double* in, double* out, const double* q, const int* attrs, int n) const;
    double* level(int i) const { return levels_.get() + std::size_t(i) * levelSize_; }

    const ReferenceLayout& sets_;
    const SelectionKernels& select_;
    const LaneKernels& lanes_;
    const BoundedKernels& bounded_;

    OpenLanes openLanes_;
    Decider* decider_ = nullptr; // the block's decision, where it is not the class sums'

    // The block being walked: fixed K in one slot, or every K (K_ 0) in slots 1..slots_.
    int K_ = 1;
    int slots_ = 1;
    int first_ = 0;
    int bits_ = 0;
    int leadCount_ = 0;
    int tailCount_ = 0;
    bool madeTerms_;        // the made scan adds the measure's terms
    std::vector<int> lead_, tail_; // the mask's attributes before and after the block's
    std::vector<int> maskAttrs_;   // one mask's attributes, for its bounds
    std::vector<double> err_;      // per class, from 1: the bound of its sum's error
    std::vector<const double*> tailR_, tailQ_; // the tail attributes' reference and query columns
    bool madeScan_ = false; // finishMade may take the block's masks
    unsigned freeRisk_ = 0; // bit i: free attribute first + i can make a distance NaN

    const double* columns_ = nullptr; // the layout's reference columns: a term reads one attribute
    // Levels 0..bits_, then the finished distances: each refs rows of kLanes.
    AlignedDoubles levels_;
    std::size_t levelSize_ = 0;
    int levelCount_ = 0;
    // Class c's sum for slot k, lane l, at [(c * (slots_ + 1) + k) * kLanes + l].
    LaneVector<double> sums_;
    LaneVector<std::int64_t> unsure_; // slot k, lane l: left open by the bounds
    LaneVector<double> bitonic_;      // lanesSortedSums scratch
    std::vector<int> correct_;        // mask v, slot k at [v * (slots_ + 1) + k]: correct predictions
    std::vector<char> bad_;           // per mask: a class sum was not finite, or no bounds
    std::vector<SumBounds> bounds_;   // per mask
    std::vector<int> walked_;         // a list's masks the walk takes, in order
    std::vector<int> shared_;         // per walked mask: first attributes shared with the one before
    std::vector<char> listDone_;      // per listed mask: walked
};

} // namespace brevold
