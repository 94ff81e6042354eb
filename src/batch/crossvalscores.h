#pragma once

// A cross-validated score for a sequential search: the mean accuracy over the protocol's steps,
// as the runs evaluate them. Here, above the search, because the search deals no folds.
#include "crossval/steps.h"
#include "search/subsetscorer.h"

#include <memory>

namespace brevold {

// Each mask's mean accuracy over the steps of `how` (k-fold or leave-one-out) on the split
// dealt in `ws`, each step assembled and scaled as the runs assemble it, with K or, with every
// K, the K of the best mean (the lower on ties). The standard deviation is over the steps
// (population: over k folds, or over the objects of leave-one-out). `ws` is only read while
// the scores live, so the scorers of several threads share it.
class CrossValidatedScores : public ScorerSource {
public:
    CrossValidatedScores(Workspace& ws, int folds, const Evaluation& how, KMode kMode, int K);
    std::unique_ptr<SubsetScorer> scorer() const override;
    int queries() const override;

private:
    Workspace& ws_;
    int folds_;
    Evaluation how_;
    KMode kMode_;
    int K_;
};

} // namespace brevold
