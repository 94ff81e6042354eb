/*
 * Scores one mask with each fold in turn as the reference set, in the caller's own workspace. Each
 * pass assembles a fold, scales it and hands it to the evaluator before asking for an accuracy.
 * The chosen fold is assembled again at the end.
 */
#include "foldcheck.h"

#include "assembly.h"

#include <algorithm>

namespace brevold {
namespace {

// The best K of the assembled fold: the first strictly better from K = 1 up, as the sweep
// keeps it.
void bestOfEveryK(Workspace& ws, const std::string& mask, FoldEvaluator& evaluator, int& bestK, double& bestAcc)
{
    const int maxK = std::max(ws.FSmallestClass, 1);
    evaluator.evaluateEveryK(mask, maxK);
    bestK = 1;
    bestAcc = evaluator.accuracy(1);
    for (int K = 2; K <= maxK; ++K) {
        const double acc = evaluator.accuracy(K);
        // Accuracies 0.8, 0.9, 0.9 for K = 1, 2, 3 keep K = 2, since a tie does not replace the
        // best.
        if (acc > bestAcc) {
            bestAcc = acc;
            bestK = K;
        }
    }
}

} // namespace

FoldCheck checkOnEveryFold(Workspace& ws, int folds, const EvaluationMethod& method, const std::string& mask, int K,
                           int leave, FoldEvaluator& evaluator)
{
    FoldCheck check;
    double sum = 0.0;
    for (int f = 1; f <= folds; ++f) {
        AssembleFold(ws, f, folds);
        scaleAssembled(ws, method.scaling);
        evaluator.assembled(ws, method);
        int foldK = K;
        double acc = 0.0;
        if (K > 0)
            acc = evaluator.evaluate(K, mask);
        else
            bestOfEveryK(ws, mask, evaluator, foldK, acc);
        check.K.push_back(foldK);
        check.accuracy.push_back(acc);
        sum += acc;
    }
    check.mean = folds > 0 ? sum / folds : 0.0;
    // The evaluator is not told of this assembly, so it needs a new assembled() call before it
    // evaluates fold `leave`.
    AssembleFold(ws, leave, folds);
    scaleAssembled(ws, method.scaling);
    return check;
}

} // namespace brevold
