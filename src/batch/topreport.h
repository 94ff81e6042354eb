#pragma once

// What the ranked subset search adds to a batch run: the N best, the attributes they hold,
// the smallest subset about as good as the best, and how both do on every fold.
#include "crossval/foldcheck.h"
#include "crossval/foldevaluator.h"
#include "data/workspace.h"
#include "report/report.h"
#include "search/ranking.h"
#include "search/searchengine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevold {

// Everything the ranked search reports: its results and their check on every fold.
struct TopResults : RankedResults {
    std::uint64_t subsets = 0; // walked by the search
    int queries = 0;           // query objects of the searched sets
    FoldCheck bestFolds;
    std::optional<FoldCheck> parsimoniousFolds;
    // The best of each size (index = size, K 0 where none) and its sd, where its score has one.
    std::vector<RankedMask> perSize;
    std::vector<std::optional<double>> perSizeSd;
};

// What the search found, to be completed by completeTop.
struct TopInput {
    std::uint64_t subsets = 0;
    std::vector<RankedMask> top;
    std::vector<RankedMask> perSize;
    std::vector<std::optional<double>> perSizeSd{}; // empty: no score has one
    int queries = 0; // the objects a score is over; 0: the searched sets' query objects
};

// The ranking, the pick and their check on every fold with the plan's K (or every K) and its
// scaling, by `evaluator`; leaves the last of `folds` folds assembled, as the search found it. Throws
// what the evaluation throws.
TopResults completeTop(Workspace& ws, int folds, const SearchPlan& plan, const std::vector<std::string>& headerNames,
                       TopInput input, FoldEvaluator& evaluator);

// The report's line of the subsets a search walks, before it starts.
std::string subsetCountLine(std::uint64_t subsets);

// The report's lines after the search's own: the N best, the ranking, the pick and the
// check on every fold.
void reportTop(Report& report, const TopResults& t);

} // namespace brevold
