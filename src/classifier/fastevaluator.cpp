/*
 * Keeps callers apart from the implementation: the evaluation members pass their arguments
 * unchanged to one EvaluatorCore, which the object owns. Evaluators on several threads can share
 * one layout from makeReferenceLayout, while each has a core of its own.
 */
#include "fastevaluator.h"

#include "kernels/evaluatorcore.h"

namespace brevold {

// The header states the limit without including the walker, so a change to one alone stops the
// build here.
static_assert(FastEvaluator::kMaxBlockBits == MaskBlockWalker::kMaxBits);

std::shared_ptr<const ReferenceLayout> makeReferenceLayout(const Workspace& ws, Measure measure)
{
    return std::make_shared<const ReferenceLayout>(ws, measure);
}

FastEvaluator::FastEvaluator(const Workspace& ws, Measure measure) : core_(std::make_unique<EvaluatorCore>(ws, measure)) {}

FastEvaluator::FastEvaluator(const Workspace& ws, DistanceFn dist) : core_(std::make_unique<EvaluatorCore>(ws, dist)) {}

FastEvaluator::FastEvaluator(std::shared_ptr<const ReferenceLayout> layout)
    : core_(std::make_unique<EvaluatorCore>(std::move(layout)))
{
}

// Defined here because unique_ptr needs the complete EvaluatorCore to delete it, and the header
// only declares it.
FastEvaluator::~FastEvaluator() = default;
// The source of a move is left with a null core_, so it can be destroyed or assigned to but not
// asked to evaluate.
FastEvaluator::FastEvaluator(FastEvaluator&&) noexcept = default;
FastEvaluator& FastEvaluator::operator=(FastEvaluator&&) noexcept = default;

double FastEvaluator::evaluate(int K, const std::string& mask) { return core_->evaluate(K, mask); }

void FastEvaluator::evaluateEveryK(const std::string& mask, int maxK, double* acc)
{
    core_->evaluateEveryK(mask, maxK, acc);
}

EveryKOutcome FastEvaluator::sweepEveryK(const std::string& mask, int maxK, double* acc)
{
    return core_->sweepEveryK(mask, maxK, acc);
}

int FastEvaluator::blockBits(int n, int K) const { return core_->blockBits(n, K); }

bool FastEvaluator::evaluateBlock(int K, const std::string& mask, int first, int bits, double* acc, SumFault* faults,
                                  const std::atomic<bool>* stop)
{
    return core_->evaluateBlock(K, mask, first, bits, acc, faults, stop);
}

bool FastEvaluator::sweepBlock(int maxK, const std::string& mask, int first, int bits, double* acc,
                               EveryKOutcome* outcomes, const std::atomic<bool>* stop)
{
    return core_->sweepBlock(maxK, mask, first, bits, acc, outcomes, stop);
}

int FastEvaluator::sweepBlockBits(int n) const { return core_->sweepBlockBits(n); }

} // namespace brevold
