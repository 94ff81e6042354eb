#pragma once

#include "classifier/distance.h"
#include "classifier/evaluate.h"
#include "data/workspace.h"

#include <atomic>
#include <memory>
#include <string>

namespace brevold {

// What an every-K evaluation found: accuracies for K = 1..valid, and the fault the evaluation
// with K = valid + 1 throws when valid is below the K asked for (None otherwise).
struct EveryKOutcome {
    int valid = 0;
    SumFault fault = SumFault::None;
};

// The reference and query sets of one assembled fold laid out for the fast evaluation with one
// measure; built once and shared, only read, by the evaluators of several threads.
class ReferenceLayout;
std::shared_ptr<const ReferenceLayout> makeReferenceLayout(const Workspace& ws, Measure measure);

class EvaluatorCore;

// EvaluateAccuracy, fast and with the same bits. It reads the reference and query sets as they
// stand when it (or the layout it shares) is built: the sets must not change during its life,
// as they do not during a run or a search.
//
// It runs the instruction-set variants in force on its thread when it is built. One per
// thread: it owns its working memory for its whole life and allocates nothing per call.
class FastEvaluator {
public:
    // The measure's vector kernel. Builds its own layout.
    FastEvaluator(const Workspace& ws, Measure measure);
    // Any other measure, called once per pair, with the selection still fast.
    FastEvaluator(const Workspace& ws, DistanceFn dist);
    // Evaluates the layout's sets with its measure; shares the layout, only reading it.
    explicit FastEvaluator(std::shared_ptr<const ReferenceLayout> layout);
    ~FastEvaluator();
    FastEvaluator(FastEvaluator&&) noexcept;
    FastEvaluator& operator=(FastEvaluator&&) noexcept;

    // Equal bit for bit to EvaluateAccuracy(ws, dist, K, mask) and throws what it throws:
    // std::out_of_range for labels outside 1..FClassCount, FloatingPointError for a class sum
    // that is not a finite number (at the first such query object, as the literal evaluation does).
    double evaluate(int K, const std::string& mask);

    // acc[K - 1] for K = 1..maxK, each equal bit for bit to EvaluateAccuracy(ws, dist, K, mask),
    // from one distance matrix and one pass per query object and class. Throws what the
    // evaluation with the smallest failing K throws; acc is then filled below that K.
    void evaluateEveryK(const std::string& mask, int maxK, double* acc);

    // The same without throwing for class sums: acc is filled for K = 1..outcome.valid, and the
    // caller throws the fault (throwSumFault) when it reaches K = valid + 1. Label errors are
    // thrown at once, as every K's evaluation would throw them first.
    EveryKOutcome sweepEveryK(const std::string& mask, int maxK, double* acc);

    // The fixed-K accuracies of the 2^bits masks that agree with `mask` except at the `bits`
    // attributes from position `first` (from 0): mask v of the block selects attribute first + i
    // where bit i of v is set, whatever `mask` holds there. Masks that agree on their leading
    // attributes share the partial sums of those attributes; each distance still sums its terms
    // in attribute order.
    //
    // Every mask of the block is answered: acc[v] equal bit for bit to evaluate(K, mask v), or
    // faults[v] the class sum fault evaluate throws for it (None otherwise). Masks the shared
    // walk cannot take (NaN data, a sum that is not finite, K above the lane limit, a measure
    // without the vector kernel) are evaluated alone. Throws what evaluate throws for labels,
    // and std::invalid_argument for free attributes out of range. Looks at stop between groups
    // of query objects and between masks evaluated alone; returns false when it was set, the
    // block then unanswered.
    static constexpr int kMaxBlockBits = 16;
    // The bits of a block for n free attributes and K: as many as keep a block's work near
    // 50 ms, at most 13, for these sets; 0 where the shared walk cannot take K.
    // Larger blocks share more, but a caller that shows progress mask by mask waits for the
    // whole block at its first mask.
    int blockBits(int n, int K) const;
    bool evaluateBlock(int K, const std::string& mask, int first, int bits, double* acc, SumFault* faults,
                       const std::atomic<bool>* stop = nullptr);

    // The every-K accuracies of the same block of masks: acc[v * maxK + K - 1] for K = 1..maxK
    // and outcomes[v], equal bit for bit to sweepEveryK(mask v)'s. Throws and stops as
    // evaluateBlock does.
    bool sweepBlock(int maxK, const std::string& mask, int first, int bits, double* acc, EveryKOutcome* outcomes,
                    const std::atomic<bool>* stop = nullptr);
    // sweepBlock's bits: its masks cost more than evaluateBlock's, so its blocks are smaller.
    int sweepBlockBits(int n) const;

private:
    std::unique_ptr<EvaluatorCore> core_;
};

} // namespace brevold
