#pragma once

#include "data/workspace.h"
#include "distance.h"

#include <string>
#include <vector>

namespace brevold {

// How the K nearest reference objects decide a query object's class (Rule):
//   Sum:      per class, the sum of the distances to that class's K nearest; the smallest sum
//             wins (EvaluateAccuracy's rule).
//   Vote:     the K nearest over all classes, at equal distance the one earlier in the
//             reference set first; the most frequent class wins.
//   Weighted: the same K, each voting 1/d, d the measure's voteDistance (the square root of
//             the Cartesian sum, the city-block sum itself), the votes of a class added nearest
//             first; where some of the K lie at distance 0, only those vote, one each.
// Every tie between classes (equal sums, counts or weighted sums) goes to the lowest class.
// As Sum refuses a class sum that is not a finite number, Vote and Weighted refuse a query
// object whose K nearest hold a distance that is not one (FloatingPointError).
//
// The literal evaluation of `rule`: query objects 1..FQueryCount against reference objects
// 1..FFoldSize, plain loops, one distance call per pair. With leaveOneOut the two sets are the
// same objects in the same order and query object i is never compared with reference object
// i. For Rule::Sum without leaveOneOut this is predictClasses / EvaluateAccuracy itself, and
// it throws what they throw. The vote rules throw std::out_of_range for labels, and
// FloatingPointError at the first query object whose K nearest hold a distance that is not a
// finite number: the first such distance in their order, nearest first (the literal's
// insertion order where a row holds NaN), gives the message as findSumFault's first class
// sum does (NaN an invalid operation, an infinity an overflow).
std::vector<int> predictByRule(const Workspace& ws, Measure measure, Rule rule, int K, const std::string& mask,
                               bool leaveOneOut = false);
double evaluateByRule(const Workspace& ws, Measure measure, Rule rule, int K, const std::string& mask,
                      bool leaveOneOut = false);

} // namespace brevold
