#include "maskevaluator.h"

#include "classifier/evaluate.h"

#include <algorithm>
#include <utility>

namespace brevold {

MaskEvaluator::MaskEvaluator(const SearchEngine& engine)
    : MaskEvaluator(engine.workspace(), engine.layout(), engine.plan())
{
    evaluator_.setBlockWork(engine.blockSeconds());
}

MaskEvaluator::MaskEvaluator(const Workspace& ws, std::shared_ptr<const ReferenceLayout> layout, const SearchPlan& plan)
    : kMode_(plan.kMode), K_(plan.K), evaluator_(makeEvaluator(std::move(layout), plan.rule)),
      accByK_(std::size_t(std::max(ws.FSmallestClass, 0)))
{
}

MaskEvaluator::~MaskEvaluator() = default;

double MaskEvaluator::evaluate(int K, const std::string& mask)
{
    return evaluator_.evaluate(K, mask);
}

EveryKOutcome MaskEvaluator::sweep(const std::string& mask, int maxK, double* acc)
{
    return evaluator_.sweepEveryK(mask, maxK, acc);
}

RankedMask MaskEvaluator::result(const std::string& mask)
{
    switch (kMode_) {
    case KMode::FixedK:
        return {evaluate(K_, mask), K_, mask};
    case KMode::EveryK:
        break;
    }
    const int maxK = this->maxK();
    RankedMask best{0.0, 0, mask};
    if (maxK < 1)
        return best;
    const EveryKOutcome outcome = sweep(mask, maxK, accByK_.data());
    if (outcome.valid < maxK)
        throwSumFault(outcome.fault);
    for (int K = 1; K <= maxK; ++K)
        if (best.K == 0 || accByK_[std::size_t(K - 1)] > best.acc)
            best = {accByK_[std::size_t(K - 1)], K, mask};
    return best;
}

} // namespace brevold
