#pragma once

// Nested cross-validation of a search: the search repeated on each outer training part, its
// choice scored on the outer fold it never saw.
#include "batchcommon.h"
#include "report/report.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brevold {

// One subset chosen on an outer training part: its K, its score there and its accuracy on
// the outer fold.
struct NestedChoice {
    std::string mask;
    int K = 0;
    double inner = 0.0;
    double outer = 0.0;
};

struct NestedFold {
    NestedChoice best;
    std::optional<NestedChoice> parsimonious;
};

struct NestedResults {
    FoldSplit split; // the outer folds' objects
    std::vector<NestedFold> folds;
    double meanOuter = 0.0;
    double sdOuter = 0.0; // sample deviation over the outer folds
    double meanInner = 0.0;
    std::vector<int> selected; // attribute a at a - 1: the outer folds whose best holds it
};

// The outer folds of a nested cross-validation, dealt as runNested deals them, each run on
// its own, so that whoever runs them can share them out.
class NestedRun {
public:
    NestedRun(const BatchOptions& o, const Prepared& p, const SearchPlan& plan);
    // Outer fold f (from 1) as runNested runs it; throws what it throws.
    NestedFold fold(int f);
    // The summary of every outer fold's result, in fold order.
    NestedResults results(std::vector<NestedFold> folds) const;

private:
    const BatchOptions& o_;
    const Prepared& p_;
    SearchPlan plan_;
    std::unique_ptr<Workspace> outer_;
    std::unique_ptr<Workspace> step_;
    FoldSplit split_;
};

// For each of o.nested outer folds (dealt from the seed, stratified with --stratify) the
// search the options ask for on the other outer folds alone, its inner folds dealt from them
// by the same options; its best and parsimonious pick evaluated with the outer fold as the
// query set and the other outer folds, scaled by them, as the reference set. Throws what the
// evaluation throws, and std::runtime_error with the refusal of a training part the search
// cannot take.
NestedResults runNested(const BatchOptions& o, const Prepared& p, const SearchPlan& plan);

// The report's lines of it.
void reportNested(Report& report, const NestedResults& n, const std::vector<std::string>& headerNames);

} // namespace brevold
