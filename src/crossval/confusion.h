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

// One class's measures from a confusion matrix; a ratio whose divisor is 0 is 0 (scikit-learn's
// default, which also warns).
struct ClassMeasures {
    double precision = 0.0;   // correct / predicted as the class
    double recall = 0.0;      // correct / objects of the class
    double specificity = 0.0; // objects of other classes not predicted as it / objects of other classes
    double f1 = 0.0;          // 2 precision recall / (precision + recall)
    int support = 0;          // objects of the class
};

// The per-class measures of a matrix with their averages, balanced accuracy and Cohen's kappa.
struct ConfusionMeasures {
    std::vector<ClassMeasures> classes; // class c at c - 1
    ClassMeasures macro;                // the plain mean over every class; support: the total
    ClassMeasures weighted;             // weighted by support; 0 when the total is 0
    double balancedAccuracy = 0.0;      // mean recall over the classes with objects
    double kappa = 0.0;                 // Cohen's; 0 when the chance disagreement is 0
};

ConfusionMeasures confusionMeasures(const ConfusionMatrix& m);
// Their table: a row per class, the macro and weighted rows, balanced accuracy and kappa.
void printClassMeasures(const ConfusionMeasures& m, Report& report);

// The report of the folds' matrices, in fold order, and of their sum, then the sum's measures.
void printConfusionReport(const std::vector<ConfusionMatrix>& folds, Report& report);

} // namespace brevold
