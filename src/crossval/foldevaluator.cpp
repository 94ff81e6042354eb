/*
 * Evaluates an assembled fold in two interchangeable ways. The fast one builds an evaluator per
 * assembly and stores a whole sweep's accuracies for accuracy(K) to look up; the literal one keeps
 * only its settings and computes each answer when asked. Both need assembled() before evaluating
 * and evaluateEveryK() before accuracy().
 */
#include "foldevaluator.h"

namespace brevold {

void FastFoldEvaluator::assembled(const Workspace& ws, const EvaluationMethod& method, bool leaveOneOut)
{
    // Frees the old evaluator before makeEvaluator runs; emplace alone would hold both for a
    // while.
    evaluator_.reset();
    evaluator_.emplace(makeEvaluator(ws, method.measure, method.rule, leaveOneOut));
    outcome_ = {};
}

double FastFoldEvaluator::evaluate(int K, const std::string& mask)
{
    return evaluator_->evaluate(K, mask);
}

void FastFoldEvaluator::evaluateEveryK(const std::string& mask, int maxK)
{
    acc_.assign(std::size_t(std::max(maxK, 1)), 0.0);
    outcome_ = evaluator_->sweepEveryK(mask, maxK, acc_.data());
}

double FastFoldEvaluator::accuracy(int K)
{
    // A class sum fault is thrown where the evaluation of that K would throw it.
    if (K > outcome_.valid)
        throwSumFault(outcome_.fault);
    return acc_[std::size_t(K - 1)];
}

bool FastFoldEvaluator::assembledLeftOut(const Workspace& all, const EvaluationMethod& method)
{
    evaluator_.reset();
    evaluator_.emplace(makeEvaluator(all, method.measure, method.rule, true));
    outcome_ = {};
    return true;
}

int FastFoldEvaluator::predictLeftOut(int i, const double* shift, const double* divisor, int K,
                                      const std::string& mask)
{
    return evaluator_->predictScaled(i, shift, divisor, K, mask);
}

void LiteralFoldEvaluator::assembled(const Workspace& ws, const EvaluationMethod& method, bool leaveOneOut)
{
    // Keeps a pointer, not a copy, so the workspace must outlive the evaluations.
    ws_ = &ws;
    dist_ = distanceFn(method.measure);
    method_ = method;
    leaveOneOut_ = leaveOneOut;
}

double LiteralFoldEvaluator::evaluate(int K, const std::string& mask)
{
    // EvaluateAccuracy takes neither a rule nor a leave-one-out flag, so other cases go through
    // evaluateByRule.
    if (!ruleRow(method_.rule).classSums || leaveOneOut_)
        return evaluateByRule(*ws_, method_.measure, method_.rule, K, mask, leaveOneOut_);
    return EvaluateAccuracy(*ws_, dist_, K, mask);
}

// Nothing is computed here, so a failing K throws only from its own accuracy(K).
void LiteralFoldEvaluator::evaluateEveryK(const std::string& mask, int) { mask_ = mask; }

double LiteralFoldEvaluator::accuracy(int K) { return evaluate(K, mask_); }

} // namespace brevold
