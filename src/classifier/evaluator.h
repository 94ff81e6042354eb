#pragma once

#include "classifier/distance.h"
#include "classifier/outcome.h"
#include "classifier/rules.h"
#include "data/workspace.h"

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace brevold {

// The reference and query sets of one assembled fold laid out for the fast evaluation with one
// measure; built once and shared, only read, by the evaluators of several threads.
class ReferenceLayout;
std::shared_ptr<const ReferenceLayout> makeReferenceLayout(const Workspace& ws, Measure measure);

class EvaluatorCore;
class RuleCore;
class VoteBlocks;

// The most work a block or list of masks holds, in seconds of one core, and an evaluator's
// unless its caller sets less.
inline constexpr double kLongestBlockSeconds = 60.0;

// evaluateByRule, fast and with the same bits, for every measure and rule: one mask, every K
// of a mask, and blocks of masks that share their partial sums. It reads the reference and
// query sets as they stand when it (or the layout it shares) is built: the sets must not change
// during its life, as they do not during a run or a search.
//
// It runs the instruction-set variants in force on its thread when it is built. One per
// thread: it owns its working memory, the answers of its last block among it.
class Evaluator {
public:
    ~Evaluator();
    Evaluator(Evaluator&&) noexcept;
    Evaluator& operator=(Evaluator&&) noexcept;

    // Equal bit for bit to evaluateByRule(ws, measure, rule, K, mask, leaveOneOut), throwing
    // what it throws: std::out_of_range for labels outside 1..FClassCount, FloatingPointError
    // at the first query object the rule refuses.
    double evaluate(int K, const std::string& mask);

    // acc[K - 1] for K = 1..maxK, each equal bit for bit to evaluate(K, mask), from one
    // distance matrix. Throws what the evaluation with the smallest failing K throws; acc is
    // then filled below that K.
    void evaluateEveryK(const std::string& mask, int maxK, double* acc);
    // The same without throwing for class sums: acc is filled for K = 1..outcome.valid, and the
    // caller throws the fault (throwSumFault) when it reaches K = valid + 1. Label errors are
    // thrown at once, as every K's evaluation would throw them first.
    EveryKOutcome sweepEveryK(const std::string& mask, int maxK, double* acc);

    // A block: the masks that agree with `mask` except at the free attributes from position
    // `first` (from 0) on. The evaluator takes as many of them as it answers well together,
    // 2^b for b of its choosing with first + b within the attributes, and returns that count;
    // mask v of the block selects free attribute first + i where bit i of v is set, whatever
    // `mask` holds there. The vote rules and leave-one-out answer one mask, `mask` itself.
    //
    // Every mask of the block is answered, as evaluate or sweepEveryK would answer it. Throws
    // what evaluate throws for labels (a block of one mask: what evaluate throws). Looks at
    // stop between groups of query objects and between masks evaluated alone; returns 0 when
    // it was set, the block then unanswered.
    int evaluateBlock(int K, const std::string& mask, int first, const std::atomic<bool>* stop = nullptr);
    // Mask v's accuracy from the last evaluateBlock, throwing the class sum fault evaluate
    // throws for it.
    double blockAccuracy(int v) const;
    // The every-K answers of a block, as sweepEveryK's; its blocks are smaller than
    // evaluateBlock's, each mask costing more.
    int sweepBlock(int maxK, const std::string& mask, int first, const std::atomic<bool>* stop = nullptr);
    // Mask v's outcome from the last sweepBlock, its accuracies for K = 1..maxK at *acc.
    EveryKOutcome blockSweep(int v, const double** acc) const;

    // A list of masks answered together: each shares the partial sums of its first attributes
    // with the mask before it, up to the first attribute where they differ. A list in
    // depth-first order, each subset after its parent and beside its siblings (a range walk's
    // subsets, or a parent with each of several attributes added), so costs about one term a
    // mask. Every mask is answered, mask i as blockAccuracy(i) or blockSweep(i) gives it, equal
    // to evaluate or sweepEveryK. Throws what evaluate throws for labels. Looks at stop between
    // groups of query objects and between masks evaluated alone; false when it was set, the
    // list then unanswered. The vote rules and leave-one-out evaluate each mask alone.
    bool evaluateList(int K, const std::vector<std::string>& masks, const std::atomic<bool>* stop = nullptr);
    bool sweepList(int maxK, const std::vector<std::string>& masks, const std::atomic<bool>* stop = nullptr);
    // How many masks a list should hold to share well within the block work; 1 where the masks
    // go alone.
    int listLength(int K, bool everyK) const;
    // About how many seconds of one core's work a block or list holds at most (within
    // kLongestBlockSeconds): a caller that shows progress or results mask by mask waits for a
    // whole block at its first mask, so it sets its interval. Smaller blocks share less; the
    // answers are the same.
    void setBlockWork(double seconds);

    // Built with leaveOneOut: the class the rule gives query object u (from 1) with K when its
    // step, the other objects in order, is scaled as (x - shift[a - 1]) / divisor[a - 1] for
    // attribute a, as evaluateByRule gives the one query object of that step assembled and
    // scaled alone, throwing what it throws. shift and divisor hold FAttrCount values.
    int predictScaled(int u, const double* shift, const double* divisor, int K, const std::string& mask);

private:
    friend Evaluator makeEvaluator(const Workspace&, Measure, Rule, bool);
    friend Evaluator makeEvaluator(std::shared_ptr<const ReferenceLayout>, Rule);
    Evaluator();
    // alone(i) for each of a list's masks, keeping what it throws for its answer; false when
    // stop is set before one.
    // alone(v, mask v) for each mask of the vote rules' block their walk left open, keeping
    // what it throws for its answer; false when stop is set before one.
    template <typename Alone>
    bool votesAlone(const std::string& mask, int first, int bits, const std::atomic<bool>* stop, Alone alone);
    template <typename Alone>
    bool listAlone(const std::vector<std::string>& masks, const std::atomic<bool>* stop, Alone alone);

    // Rule::Sum without leaveOneOut; every other evaluation is the rule core's.
    std::unique_ptr<EvaluatorCore> sum_;
    std::unique_ptr<RuleCore> rules_;
    std::unique_ptr<VoteBlocks> votes_; // the vote rules' blocks, beside rules_
    int attrs_ = 0;
    int blockMaxK_ = 0;
    std::vector<double> blockAcc_;           // fixed K: mask v; every K: mask v, K at [v * maxK + K - 1]
    std::vector<double> blockEveryK_;        // the vote rules' every K: mask v, K at [v * kcap + K - 1]
    std::vector<SumFault> blockFaults_;      // fixed K
    std::vector<EveryKOutcome> blockOutcomes_; // every K
    std::vector<std::exception_ptr> blockErrors_; // a list's masks evaluated alone: what each threw
};

// predictByRule(ws, measure, rule, K, mask), fast and with the same bits, throwing what it
// throws: the class the rule gives each query object, element u - 1 for object u. It lays out
// nothing for blocks of masks, which a set classified once would not repay.
std::vector<int> predictFast(const Workspace& ws, Measure measure, Rule rule, int K, const std::string& mask);

// The evaluator of `rule` with `measure` over the sets of `ws`, leaveOneOut as evaluateByRule's.
Evaluator makeEvaluator(const Workspace& ws, Measure measure, Rule rule = Rule::Sum, bool leaveOneOut = false);
// The same over a layout shared with the evaluators of other threads, with its measure.
Evaluator makeEvaluator(std::shared_ptr<const ReferenceLayout> layout, Rule rule = Rule::Sum);

} // namespace brevold
