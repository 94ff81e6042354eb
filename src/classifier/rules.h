#pragma once

#include "data/workspace.h"
#include "distance.h"
#include "fastevaluator.h"

#include <memory>
#include <string>
#include <vector>

namespace brevold {

// How the K nearest reference objects decide a query object's class.
//   Sum:      per class, the sum of the distances to that class's K nearest; the smallest sum
//             wins (EvaluateAccuracy's rule).
//   Vote:     the K nearest over all classes, at equal distance the one earlier in the
//             reference set first; the most frequent class wins.
//   Weighted: the same K, each voting 1/d, d the Euclidean distance (the square root of the
//             Cartesian sum) or the city-block sum, the votes of a class added nearest first;
//             where some of the K lie at distance 0, only those vote, one each.
// Every tie between classes (equal sums, counts or weighted sums) goes to the lowest class.
// As Sum refuses a class sum that is not a finite number, Vote and Weighted refuse a query
// object whose K nearest hold a distance that is not one (FloatingPointError).
enum class Rule { Sum, Vote, Weighted };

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

class RuleCore;

// evaluateByRule, fast and with the same bits: the distances of a block of query objects from
// the vector kernel in one pass, then the rule on each row. Rule::Sum without leaveOneOut is
// FastEvaluator's. As FastEvaluator, it reads the sets as they stand when it is built, runs the
// instruction set in force on its thread then, and is used by one thread.
class RuleEvaluator {
public:
    RuleEvaluator(const Workspace& ws, Measure measure, Rule rule, bool leaveOneOut = false);
    ~RuleEvaluator();
    RuleEvaluator(RuleEvaluator&&) noexcept;
    RuleEvaluator& operator=(RuleEvaluator&&) noexcept;

    // Equal bit for bit to evaluateByRule(ws, measure, rule, K, mask, leaveOneOut), throwing
    // what it throws.
    double evaluate(int K, const std::string& mask);
    // acc[K - 1] for K = 1..maxK from one ordering per query object, each equal to evaluate's;
    // the outcome says which K could be given and the fault evaluate throws for the next, as
    // FastEvaluator::sweepEveryK's does.
    EveryKOutcome sweepEveryK(const std::string& mask, int maxK, double* acc);
    // Built with leaveOneOut: the class `rule` gives query object u (from 1) with K when its
    // step, the other objects in order, is scaled as (x - shift[a - 1]) / divisor[a - 1] for
    // attribute a, as evaluateByRule gives the one query object of that step assembled and
    // scaled alone, throwing what it throws. shift and divisor hold FAttrCount values.
    int predictScaled(int u, const double* shift, const double* divisor, int K, const std::string& mask);

private:
    std::unique_ptr<RuleCore> core_;
};

} // namespace brevold
