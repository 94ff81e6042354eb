#pragma once

#include "alignedpool.h"
#include "classifier/outcome.h"
#include "classifier/rules.h"
#include "data/workspace.h"
#include "distancekernel.h"
#include "selection.h"
#include "simd.h"

#include <string>
#include <vector>

namespace brevold {

// The vote rules' and leave-one-out's work behind Evaluator. The distances of kRowBlock query
// objects at a time come from the vector kernel over an attribute-major copy of the reference set
// (each pair summing its terms in attribute order, as the distance functions do); each row is then
// decided on its own:
//   Vote, Weighted: the nearest in the literal's insertion order. Without NaN in the row that
//     order is by distance, then reference order, so the list for any K is the first K of the
//     largest K's list and one ordering serves the whole sweep; a row with NaN is ordered
//     anew for each K, as the literal does. A row whose nearest are not all finite is
//     refused as the literal refuses it, found from a flag over the held, not per distance.
//   Sum with leaveOneOut: each class's distances, the object's own passed over, through the
//     selections of selection.h (the literal evaluation's scan where the row has NaN).
// Rule::Sum without leaveOneOut is EvaluatorCore's, whose blocks share their sums.
class RuleCore {
public:
    RuleCore(const Workspace& ws, Measure measure, Rule rule, bool leaveOneOut);

    double evaluate(int K, const std::string& mask);
    EveryKOutcome sweepEveryK(const std::string& mask, int maxK, double* acc);
    // predictFast's work, for any rule.
    std::vector<int> predict(int K, const std::string& mask);
    // Evaluator::predictScaled's work, u from 0; built with leaveOneOut.
    int predictScaled(int u, const double* shift, const double* divisor, int K, const std::string& mask);

private:
    struct Neighbour {
        double d;
        int label;
    };
    // A row's nearest so far, in the literal's insertion order.
    struct Held {
        Neighbour* held;
        int count;
    };
    static constexpr int kRowBlock = 32;
    static constexpr int kColumnChunk = 64; // a multiple of kKernelColumns
    // Past this K every row's held list is large enough that plain rows do as well.
    static constexpr int kSymmetricMaxK = 64;

    // perRow(u, row, nan) for each query object u (from 0): its distances to every reference
    // position in reference order.
    template <typename PerRow>
    void forEachRow(const std::string& mask, PerRow perRow);
    // each(u, class) for each query object u (from 0) in order, the rule deciding its row.
    template <typename Each>
    void decideRows(int K, const std::string& mask, Each each);
    // A measure without a vector kernel: rows_ holds the distances of query objects
    // first..first+count-1 from the literal function, pair by pair.
    void literalRows(int first, int count);
    // The same for predictScaled: each value scaled as the step alone scales it.
    void literalScaledRow(int u, const double* shift, const double* divisor, double* row) const;
    // The nearest K of a row in the literal's order into held_; the count held.
    int nearest(const double* row, int u, int K);
    // Distances d[0..n) of query u to reference positions j0.. taken into s, as nearest()
    // takes a row's, in order.
    void feed(Held& s, const double* d, int j0, int n, int u, int K) const;
    void selectAttributes(const std::string& mask);
    // The reference set's attributes 0..attrs-1 into columns_.
    void transposeReference(const Workspace& ws, int attrs);
    int decide(int count, int K) const;
    // decide(), throwing the literal's FloatingPointError when the nearest held are not all
    // finite: one running flag over the held, one test per row.
    int decideFinite(int count, int K) const;
    // The fault of the first held distance, in the order held, that is not a finite number.
    SumFault heldFault(int count) const;
    // The vote rules' prediction for every K = 1..kcap from one ordering, into predicted_, and
    // into faults_ the fault of each K whose nearest are not all finite, unless one is there.
    void decideEveryK(int count, int kcap);
    // Rule::Sum with leaveOneOut: the class sums of row u for K (or every K to kcap).
    void classSums(const double* row, int u, bool nan, int K);
    void classSumsEveryK(const double* row, int u, bool nan, int kcap);
    int gather(const double* row, int u, int c);
    // The vote rules' fixed K leaving one out over one set: each pair's distance is computed
    // once, for the block of rows first met, and handed to the other object's row as well
    // (x - y is exactly -(y - x), so the bits are the same); each row still meets its
    // distances in reference order, so its selection is nearest()'s.
    double evaluateSymmetric(int K);
    // The walk both share: feed(u, d, j0, n) hands row u its distances d[0..n) to reference
    // positions j0.., in reference order over the calls; complete(u) follows row u's last, in
    // query order.
    template <typename Feed, typename Complete>
    void pairsOnce(Feed feed, Complete complete);
    // The same for Rule::Sum leaving one out, over data with no value that is not finite (no
    // NaN distance): each row's class lists take its distances in reference order, as the
    // literal's scan does, one distance at a time.
    double evaluateSymmetricSums(int K);
    // Distances d[0..n) of query u to reference positions j0.. into u's class lists.
    void feedSums(int u, const double* d, int j0, int n, int K);
    int references() const { return refs_ - (leaveOneOut_ ? 1 : 0); }

    const Workspace* ws_;
    Rule rule_;
    bool leaveOneOut_;
    DistanceFn literal_ = nullptr; // the measure pair by pair, where it has no vector kernel
    std::string mask_;             // the mask selectAttributes was given
    DistanceKernel kernel_;
    const SelectionKernels* select_;
    using ScaledDistances = void (*)(const double* columns, int stride, int refs, const double* q, const int* attrs,
                                     int nsel, const double* shift, const double* divisor, double* out);
    ScaledDistances scaled_;
    bool rootVotes_; // the weighted vote takes the square root of each distance
    bool labelsChecked_ = false;
    int refs_ = 0;
    int queries_ = 0;
    int classes_ = 0;
    int stride_ = kKernelColumns;
    AlignedDoubles columns_; // attribute a of reference position j at [a * stride_ + j]
    AlignedDoubles rows_;    // kRowBlock rows of stride_ distances
    bool symmetric_ = false; // leave-one-out whose query set is its reference set
    std::vector<int> attrs_;
    std::vector<int> labels_;     // reference position j's label
    std::vector<int> byClass_;    // reference positions grouped by class, in reference order
    std::vector<int> classStart_; // class c's positions in byClass_ from classStart_[c]
    std::vector<Neighbour> held_;
    std::vector<Neighbour> heldAll_; // K per query object, for evaluateSymmetric
    bool finiteData_ = false;        // every value of both sets is a finite number
    // evaluateSymmetricSums: query u's class c list at [(u * classes_ + c - 1) * K], its
    // values ascending; its count and running sum beside.
    std::vector<double> classHeld_;
    std::vector<int> classCount_;
    std::vector<double> classSum_;
    std::vector<double> scratch_;
    std::vector<double> sorted_;
    std::vector<double> sums_;   // class c, K at [c * (kcap + 1) + K]
    mutable std::vector<double> votes_; // one vote per class, from 1
    mutable std::vector<double> scaledQuery_, scaledRef_; // one scaled row each, for the literal
    std::vector<int> predicted_; // per K
    std::vector<SumFault> faults_; // per K, from the first query object that has one
};

} // namespace brevold
