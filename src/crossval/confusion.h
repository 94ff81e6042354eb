#pragma once

#include "classifier/distance.h"
#include "data/workspace.h"
#include "report/report.h"

#include <string>
#include <vector>

namespace brevold {

// Query objects counted by their own class (row) and the class predicted for them (column),
// classes numbered 1..classes().
class ConfusionMatrix {
public:
    explicit ConfusionMatrix(int classes = 0);

    int classes() const { return classes_; }
    int at(int actual, int predicted) const { return counts_[index(actual, predicted)]; }
    void count(int actual, int predicted) { ++counts_[index(actual, predicted)]; }
    // Adds `other`, cell by cell; the class counts must agree.
    ConfusionMatrix& operator+=(const ConfusionMatrix& other);

    int correct() const; // the diagonal
    int total() const;
    // correct() / total() as the evaluation divides them; 0 when empty.
    double accuracy() const;

    // The report lines under `title`: the matrix with class numbers along both edges, then
    // the correct count and the accuracy.
    void print(const std::string& title, Report& report) const;

private:
    std::size_t index(int actual, int predicted) const
    {
        return std::size_t((actual - 1) * classes_ + (predicted - 1));
    }
    int classes_;
    std::vector<int> counts_;
};

// The matrix of the assembled query set against the reference set, by the rule of
// EvaluateAccuracy with `dist`, K and `mask`.
ConfusionMatrix confusionOfAssembled(const Workspace& ws, DistanceFn dist, int K, const std::string& mask);

// The cell-by-cell sum of `matrices` (at least one, all of one class count).
ConfusionMatrix confusionSum(const std::vector<ConfusionMatrix>& matrices);

// The report of the folds' matrices, in fold order, and of their sum.
void printConfusionReport(const std::vector<ConfusionMatrix>& folds, Report& report);

} // namespace brevold
