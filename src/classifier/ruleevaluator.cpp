/*
 * Forwards each call to a RuleCore built once per evaluator, which keeps the kernel headers out of
 * its callers' view.
 */
#include "rules.h"

#include "kernels/rulecore.h"

namespace brevold {

RuleEvaluator::RuleEvaluator(const Workspace& ws, Measure measure, Rule rule, bool leaveOneOut)
    : core_(std::make_unique<RuleCore>(ws, measure, rule, leaveOneOut))
{
}

// Defaulted here, where RuleCore is a complete type and core_ can delete it.
RuleEvaluator::~RuleEvaluator() = default;
RuleEvaluator::RuleEvaluator(RuleEvaluator&&) noexcept = default;
RuleEvaluator& RuleEvaluator::operator=(RuleEvaluator&&) noexcept = default;

double RuleEvaluator::evaluate(int K, const std::string& mask) { return core_->evaluate(K, mask); }

EveryKOutcome RuleEvaluator::sweepEveryK(const std::string& mask, int maxK, double* acc)
{
    return core_->sweepEveryK(mask, maxK, acc);
}

int RuleEvaluator::predictScaled(int u, const double* shift, const double* divisor, int K, const std::string& mask)
{
    // Query objects count from 1 outside and from 0 in the core.
    return core_->predictScaled(u - 1, shift, divisor, K, mask);
}

} // namespace brevold
