#include "foldevaluator.h"

namespace brevold {

void FastFoldEvaluator::assembled(const Workspace& ws, Measure measure)
{
    evaluator_.emplace(ws, measure);
    outcome_ = {};
}

double FastFoldEvaluator::evaluate(int K, const std::string& mask) { return evaluator_->evaluate(K, mask); }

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

void LiteralFoldEvaluator::assembled(const Workspace& ws, Measure measure)
{
    ws_ = &ws;
    dist_ = distanceFn(measure);
}

double LiteralFoldEvaluator::evaluate(int K, const std::string& mask)
{
    return EvaluateAccuracy(*ws_, dist_, K, mask);
}

void LiteralFoldEvaluator::evaluateEveryK(const std::string& mask, int) { mask_ = mask; }

double LiteralFoldEvaluator::accuracy(int K) { return EvaluateAccuracy(*ws_, dist_, K, mask_); }

} // namespace brevold
