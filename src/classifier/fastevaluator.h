#pragma once

#include "data/workspace.h"
#include "distance.h"
#include "distancekernel.h"
#include "evaluate.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace brevold {

// What an every-K evaluation found: accuracies for K = 1..valid, and the fault the evaluation
// with K = valid + 1 throws when valid is below the K asked for (None otherwise).
struct EveryKOutcome {
    int valid = 0;
    SumFault fault = SumFault::None;
};

// EvaluateAccuracy, fast and with the same bits. Built once from the reference and query sets as
// they stand, it keeps its own attribute-major copy of the reference set, grouped by class in
// meeting order (each class's held list depends only on its own distances in that order, so
// the grouping changes no sum), and reads the query rows from the workspace at every call: the
// sets must not change during its life, as they do not during a run or a search.
//
// Per call the measure and the selected attributes are fixed once; distances are computed in
// register tiles across reference objects, each pair still summing its terms in attribute
// order; per-class selection keeps the largest held distance at hand (KSmallestSum), and the
// every-K pass derives all K from one pass per class (EveryKSums). A row with a NaN
// distance falls back to the reference's scan, whose outcome with NaN depends on positions.
//
// One per thread: it owns its working memory for its whole life and allocates nothing per
// call. The workspace is only read, so evaluators on several threads may share it.
class FastEvaluator {
public:
    // dist CartesianDistance or CityDistance uses the vector kernel; any other measure is
    // called once per pair, with the selection still fast.
    FastEvaluator(const Workspace& ws, DistanceFn dist);

    // Equal bit for bit to EvaluateAccuracy(ws, dist, K, mask) and throws what it throws:
    // std::out_of_range for labels outside 1..FClassCount, FloatingPointError for a class sum
    // that is not a finite number (at the first such query object, as the reference does).
    double evaluate(int K, const std::string& mask);

    // acc[K - 1] for K = 1..maxK, each equal bit for bit to EvaluateAccuracy(ws, dist, K, mask),
    // from one distance matrix and one pass per query object and class. Throws what the
    // evaluation with the smallest failing K throws; acc is then filled below that K.
    void evaluateEveryK(const std::string& mask, int maxK, double* acc);

    // The same without throwing for class sums: acc is filled for K = 1..outcome.valid, and the
    // caller throws the fault (ThrowSumFault) when it reaches K = valid + 1. Label errors are
    // thrown at once, as every K's evaluation would throw them first.
    EveryKOutcome sweepEveryK(const std::string& mask, int maxK, double* acc);

private:
    struct FreeAligned {
        void operator()(double* p) const { std::free(p); }
    };
    using AlignedDoubles = std::unique_ptr<double[], FreeAligned>;
    static AlignedDoubles allocateAligned(std::size_t count);

    // Query rows handled together: the block's distances stay in the nearer caches.
    static constexpr int kRowBlock = 20;

    void groupReferences();
    void copyColumns();
    void selectAttributes(const std::string& mask);
    void computeDistances(int first, int count, const std::string& mask);
    void throwIfBadLabels() const;
    int classSize(int c) const { return classStart_[std::size_t(c) + 1] - classStart_[std::size_t(c)]; }
    const double* classDistances(const double* row, int c) const { return row + classStart_[std::size_t(c)]; }

    const Workspace* ws_;
    DistanceFn dist_;
    bool vectorMeasure_ = false;
    Measure measure_ = Measure::Cartesian;
    DistanceKernel kernel_ = nullptr;

    int refs_ = 0;
    int queries_ = 0;
    int classes_ = 0;
    int stride_ = kKernelColumns;
    int largestClass_ = 0; // most reference objects of one class
    std::string labelError_;

    std::array<int, kMaxClasses + 2> classStart_{}; // class c holds positions [start c, start c+1)
    std::vector<int> order_;                        // position -> reference object number (from 1)
    AlignedDoubles columns_;                        // FAttrCount rows of stride_ positions
    AlignedDoubles distances_;                      // kRowBlock rows of stride_ distances
    std::vector<int> attrs_;                        // the current mask's attributes (from 0)

    std::vector<double> scratch_;   // one class's held distances, or its smallest met so far
    std::vector<double> sums_;      // every K: class c's sum for K at [c * kStride_ + K]
    std::vector<double> best_;      // every K: smallest sum so far
    std::vector<int> predicted_;    // every K: its class
    std::vector<int> correct_;      // every K: correct predictions
    std::vector<SumFault> faults_;  // every K: the fault of its first failing query object
    int kStride_ = 0;
};

} // namespace brevold
