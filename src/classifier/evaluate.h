#pragma once

#include "data/workspace.h"
#include "distance.h"
#include "outcome.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace brevold {

// A distance or class sum left the double range: the run cannot give a sound accuracy.
class FloatingPointError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The literal evaluation: classifies query objects 1..FQueryCount against reference objects
// 1..FFoldSize with `dist` over the attributes of `mask`. Per class it holds the K smallest
// distances, replacing the first largest held one only for a strictly smaller distance, and
// updates the class sum as (sum + d) - largest; the smallest sum wins, the lowest class on a
// tie. Returns correct / FQueryCount, or 0 for an empty query set.
//
// Reads the workspace only and keeps its working tables on the stack, so many threads may
// call it at once.
//
// Throws FloatingPointError when a class sum overflows or becomes invalid, and
// std::out_of_range when a label lies outside 1..FClassCount (sets that no longer match the
// loaded data).
double EvaluateAccuracy(const Workspace& ws, DistanceFn dist, int K, const std::string& mask);

// The class EvaluateAccuracy's rule predicts for each query object, element i - 1 for object i;
// empty for an empty query set. Throws as EvaluateAccuracy does. With leaveOneOut the query
// set is the reference set, and query object i passes over reference object i.
std::vector<int> predictClasses(const Workspace& ws, DistanceFn dist, int K, const std::string& mask,
                                bool leaveOneOut = false);

// Checked once per query object rather than per term, so the hot loop stays free of tests.
void checkClassSums(const double* sums, int classCount);

// What checkClassSums finds in sums[1..classCount]: the first class, in class order, that is
// not a finite number decides, and an invalid value counts before an overflow.
SumFault findSumFault(const double* sums, int classCount);
// The fault one value stands for: Invalid for NaN, Overflow for an infinity, None otherwise.
SumFault faultOf(double x);
// Throws the FloatingPointError checkClassSums throws for `fault` (not None).
[[noreturn]] void throwSumFault(SumFault fault);

// Every label of the reference and query sets within 1..FClassCount, within the capacity.
void checkSetLabels(const Workspace& ws);

} // namespace brevold
