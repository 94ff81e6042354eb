#pragma once

#include "classifier/distance.h"
#include "data/workspace.h"
#include "foldevaluator.h"
#include "scaling.h"

#include <string>
#include <vector>

namespace brevold {

// How one mask does with every fold in turn as the reference set: each fold's K and
// accuracy (fold f at f - 1) and their mean.
struct FoldCheck {
    std::vector<int> K;
    std::vector<double> accuracy;
    double mean = 0.0;
};

// Evaluates `mask` with each of `folds` folds as the reference set, each step scaled by the
// method's scaling as the runs scale it, with K (fixed), or with every K from 1 to FSmallestClass
// keeping the best (the smallest K of equal bests) when K is 0; then assembles (and scales)
// fold `leave` again, so the sets are as the caller left them. Each fold is evaluated with the
// method's measure and rule. Throws what the evaluation throws.
FoldCheck checkOnEveryFold(Workspace& ws, int folds, const EvaluationMethod& method, const std::string& mask, int K,
                           int leave, FoldEvaluator& evaluator);

} // namespace brevold
