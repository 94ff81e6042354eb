#include "runs.h"

#include "assembly.h"
#include "classifier/evaluate.h"
#include "classifier/fastevaluator.h"
#include "data/integer.h"
#include "duration.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

namespace brevold {
namespace {

const std::string kDashes(51, '-');

void logFoldHeading(LineSink& sink, int f)
{
    sink.LogLine("");
    sink.LogLine(kDashes);
    sink.LogLine("Fold " + std::to_string(f) + ":");
}

} // namespace

int NormaliseK(const std::string& text, int smallestClass)
{
    // A text that is no 32-bit integer gives 5, as a failed conversion does.
    std::int64_t K = parseInteger(text, INT32_MIN, INT32_MAX).value_or(5);
    if (K < 1)
        K = 1;
    if (K > smallestClass)
        K = smallestClass;
    return int(K);
}

void RunFixedK(Workspace& ws, FoldResultList& results, const RunSettings& settings, int K,
               LineSink& sink, RunObserver& observer)
{
    const double start = observer.now();
    sink.LogLine("Liczba obiektów w bazie widzy: " + std::to_string(ws.FFoldSize));
    results.ClearFoldResults();
    for (int f = 1; f <= settings.folds; ++f) {
        logFoldHeading(sink, f);
        AssembleFold(ws, f, settings.folds);
        const double acc = FastEvaluator(ws, settings.distance).evaluate(K, settings.mask);
        WriteEvaluationReport(sink, ws.FQueryCount > 0 ? ws.FQueryCount : 0, acc, settings.sep);
        results.AddFoldResult(settings.mask, K, acc);
        sink.LogLine("");
        sink.LogLine("Atrybuty=" + settings.mask);
        sink.LogLine("");
        sink.LogLine("Czas pracy: " + FormatDuration(observer.now() - start, settings.sep));
    }
    results.PrintFoldSummary(settings.folds, sink, settings.sep);
}

void RunKSweep(Workspace& ws, FoldResultList& results, const RunSettings& settings,
               LineSink& sink, RunObserver& observer)
{
    const double start = observer.now();
    observer.sweepStarted(start);
    sink.LogLine("Liczba obiektów w bazie widzy: " + std::to_string(ws.FFoldSize));
    results.ClearFoldResults();
    bool stopped = false;
    // Every K of a fold comes from one distance matrix, computed when K = 1 is due; each K's
    // result is then taken up only after its beforeK, and a fault thrown where the plain
    // evaluation of that K would throw it, so the report and the observer's calls are unchanged.
    std::vector<double> accByK(std::size_t(std::max(ws.FSmallestClass, 1)));
    for (int f = 1; f <= settings.folds; ++f) {
        logFoldHeading(sink, f);
        AssembleFold(ws, f, settings.folds);
        double bestAcc = 0.0;
        int bestK = 1;
        observer.foldStarted(f);
        std::optional<FastEvaluator> evaluator;
        EveryKOutcome outcome;
        for (int K = 1; K <= ws.FSmallestClass; ++K) {
            observer.beforeK(f, K);
            if (K == 1) {
                evaluator.emplace(ws, settings.distance);
                // After a stop only K = 1 is evaluated, so the other K are not worth computing.
                if (stopped)
                    outcome = {1, SumFault::None}, accByK[0] = evaluator->evaluate(1, settings.mask);
                else
                    outcome = evaluator->sweepEveryK(settings.mask, ws.FSmallestClass, accByK.data());
            }
            if (K > outcome.valid)
                ThrowSumFault(outcome.fault);
            const double acc = accByK[std::size_t(K - 1)];
            if (observer.logEachK())
                sink.LogLine("K=" + std::to_string(K) + "   Total accuracy=" + FormatAcc(acc, settings.sep));
            if (acc > bestAcc) {
                bestAcc = acc;
                bestK = K;
            }
            // A stop stays in force: every later fold evaluates K = 1 only.
            if (stopped || observer.stopRequested()) {
                stopped = true;
                break;
            }
        }
        sink.LogLine("Optymalne:");
        sink.LogLine("Fold: " + std::to_string(f) + "    S=" + settings.mask + "    K=" + std::to_string(bestK) +
                     "   Total accuracy=" + FormatAcc(bestAcc, settings.sep));
        sink.LogLine("");
        results.AddFoldResult(settings.mask, bestK, bestAcc);
    }
    results.PrintFoldSummary(settings.folds, sink, settings.sep);
    sink.LogLine("");
    sink.LogLine("Czas pracy: " + FormatDuration(observer.now() - start, settings.sep));
}

} // namespace brevold
