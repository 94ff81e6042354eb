/*
 * Scores masks singly or as a list and reduces each to the K and accuracy a search keeps. A fixed
 * K is evaluated directly; with every K, a sweep gives the accuracies from K = 1 up to the
 * smallest class's size and bestK picks among them. The list path first runs evaluator_ over all
 * the masks, then reads each answer back by its index.
 */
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

// The size of accByK_ is what maxK() reports, so a negative class size becomes 0 here; every-K
// results are then accuracy 0 at K 0.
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
    if (maxK < 1)
        return {0.0, 0, mask};
    const EveryKOutcome outcome = sweep(mask, maxK, accByK_.data());
    if (outcome.valid < maxK)
        throwSumFault(outcome.fault);
    return bestK(mask, accByK_.data());
}

RankedMask MaskEvaluator::bestK(const std::string& mask, const double* acc) const
{
    RankedMask best{0.0, 0, mask};
    // K = 1 is taken whatever its accuracy, even 0; after that only a strictly higher one replaces
    // it, so 0.8, 0.9, 0.9 gives K = 2.
    for (int K = 1; K <= maxK(); ++K)
        if (best.K == 0 || acc[K - 1] > best.acc)
            best = {acc[K - 1], K, mask};
    return best;
}

void MaskEvaluator::results(const std::vector<std::string>& masks, RankedMask* out, std::exception_ptr* errors)
{
    const int maxK = this->maxK();
    const bool fixed = kMode_ == KMode::FixedK;
    try {
        if (fixed)
            evaluator_.evaluateList(K_, masks);
        else if (maxK >= 1)
            evaluator_.sweepList(maxK, masks);
    } catch (...) {
        // Labels the evaluation refuses: every mask throws it.
        std::fill_n(errors, masks.size(), std::current_exception());
        return;
    }
    // Each mask has its own try, so a fault in one lands in its errors entry and the others still
    // get results.
    for (std::size_t i = 0; i < masks.size(); ++i) {
        try {
            if (fixed) {
                out[i] = {evaluator_.blockAccuracy(int(i)), K_, masks[i]};
            } else if (maxK < 1) {
                out[i] = {0.0, 0, masks[i]};
            } else {
                const double* acc = nullptr;
                const EveryKOutcome outcome = evaluator_.blockSweep(int(i), &acc);
                if (outcome.valid < maxK)
                    throwSumFault(outcome.fault);
                out[i] = bestK(masks[i], acc);
            }
        } catch (...) {
            errors[i] = std::current_exception();
        }
    }
}

} // namespace brevold
