#pragma once

// One mask evaluated alone with a plan's measure and rule: what every search strategy asks for
// its scores.
#include "classifier/evaluator.h"
#include "searchengine.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace brevold {

// The evaluation of single masks on the sets an engine reads, with the plan's measure and rule;
// one per thread, as it holds working memory.
class MaskEvaluator {
public:
    explicit MaskEvaluator(const SearchEngine& engine);
    // The same over `layout` of the sets of `ws`, without an engine: for strategies that walk
    // no units.
    MaskEvaluator(const Workspace& ws, std::shared_ptr<const ReferenceLayout> layout, const SearchPlan& plan);
    ~MaskEvaluator();
    MaskEvaluator(const MaskEvaluator&) = delete;
    MaskEvaluator& operator=(const MaskEvaluator&) = delete;

    // The accuracy of `mask` at K. Throws what the evaluation throws.
    double evaluate(int K, const std::string& mask);
    // The accuracies of K = 1..maxK into acc[0..maxK-1], as Evaluator::sweepEveryK gives them.
    EveryKOutcome sweep(const std::string& mask, int maxK, double* acc);
    // What a search keeps of `mask`: the plan's K and its accuracy, or with every K the best K
    // (the lower on ties) and its accuracy. Throws what the evaluation throws.
    RankedMask result(const std::string& mask);
    // result() of each of `masks` into out[i], or what mask i throws into errors[i] (out[i]
    // then untouched), the masks answered as one list (Evaluator::evaluateList).
    void results(const std::vector<std::string>& masks, RankedMask* out, std::exception_ptr* errors);
    // The largest K of every K: the smallest class's size.
    int maxK() const { return int(accByK_.size()); }

    // The evaluator itself, for blocks of masks: the sum rule's share partial sums, the other
    // rules' are one mask each.
    Evaluator& blocks() { return evaluator_; }

private:
    // The best K of accuracies acc[0..maxK) (the lower on ties).
    RankedMask bestK(const std::string& mask, const double* acc) const;

    KMode kMode_;
    int K_;
    Evaluator evaluator_;
    std::vector<double> accByK_;
};

} // namespace brevold
