/*
 * Runs a cross-validation either with one given K or as a sweep over K, writing the report as it
 * goes. Both runs drive a StepRunner block by block: assemble, evaluate, log, store the result.
 * The closing summary is then printed from the stored results, so the list is cleared at the start
 * and gets one entry per block. The observer supplies the clock, hears of progress and may cut a
 * sweep short.
 */
#include "runs.h"

#include "assembly.h"
#include "report/duration.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace brevold {
namespace {

const std::string kDashes(51, '-');

void logFoldHeading(Report& report, int f)
{
    report.line("");
    report.line(kDashes);
    report.line("Fold " + std::to_string(f) + ":");
}

// The five lines of an evaluation of `processed` query objects.
void logEvaluation(Report& report, int processed, double accuracy)
{
    report.line("");
    report.line("Liczba obiektów przetworzonych: " + std::to_string(processed));
    report.line("");
    report.line("Total accuracy=" + report.acc(accuracy));
    report.line("Total coverage=" + report.acc(1.0));
}

} // namespace

void runFixedK(Workspace& ws, FoldResultList& results, const RunSettings& settings, int K, Report& report,
               RunObserver& observer, FoldEvaluator& evaluator)
{
    const double start = observer.now();
    StepRunner steps(ws, settings.folds, settings.evaluation, evaluator);
    report.line("Liczba obiektów w bazie widzy: " + steps.referenceCountText());
    results.ClearFoldResults();
    // Leave-one-out has a single block, so its report shows one "Fold 1" whatever settings.folds
    // says.
    for (int f = 1; f <= steps.blocks(); ++f) {
        logFoldHeading(report, f);
        steps.assemble(f);
        const double acc = steps.evaluate(K, settings.mask);
        logEvaluation(report, steps.processed(), acc);
        results.AddFoldResult(settings.mask, K, acc);
        // Must come before the next assemble(), which overwrites the sets the observer is given
        // here.
        observer.foldEvaluated(steps.sets(), f, K, acc);
        report.line("");
        report.line("Atrybuty=" + settings.mask);
        report.line("");
        // Counted from the start of the run, so the figure grows from fold to fold and the last
        // one covers them all.
        report.line("Czas pracy: " + report.duration(observer.now() - start));
    }
    results.PrintFoldSummary(steps.blocks(), report);
}

void runKSweep(Workspace& ws, FoldResultList& results, const RunSettings& settings, Report& report,
               RunObserver& observer, FoldEvaluator& evaluator)
{
    const double start = observer.now();
    observer.sweepStarted(start);
    StepRunner steps(ws, settings.folds, settings.evaluation, evaluator);
    report.line("Liczba obiektów w bazie widzy: " + steps.referenceCountText());
    results.ClearFoldResults();
    bool stopped = false;
    for (int f = 1; f <= steps.blocks(); ++f) {
        logFoldHeading(report, f);
        steps.assemble(f);
        // With these starting values a fold where no K gets above 0, or where FSmallestClass is
        // below 1 and the loop does not run, is reported as K=1 with accuracy 0.
        double bestAcc = 0.0;
        int bestK = 1;
        observer.foldStarted(f);
        for (int K = 1; K <= ws.FSmallestClass; ++K) {
            observer.beforeK(f, K);
            double acc = 0.0;
            if (K == 1) {
                // After a stop only K = 1 is evaluated, so the other K are not worth computing.
                if (stopped) {
                    acc = steps.evaluate(1, settings.mask);
                } else {
                    // Computes the whole range in one call at K = 1; the later K just read their
                    // figure through accuracy(K). The bound passed here must therefore be the
                    // loop's own.
                    steps.evaluateEveryK(settings.mask, ws.FSmallestClass);
                    acc = steps.accuracy(1);
                }
            } else {
                acc = steps.accuracy(K);
            }
            observer.accuracyOfK(f, K, acc);
            if (observer.logEachK())
                report.line("K=" + std::to_string(K) + "   Total accuracy=" + report.acc(acc));
            // Strictly greater, so the smaller K wins a tie: 0.80, 0.90, 0.90 for K = 1, 2, 3
            // gives K = 2.
            if (acc > bestAcc) {
                bestAcc = acc;
                bestK = K;
            }
            // A stop stays in force: every later fold evaluates K = 1 only.
            if (stopped || observer.stopRequested()) {
                // Checked after this K was logged and compared, so the fold keeps the best of what
                // it has seen. Stopped at K = 3 of fold 2, that fold reports the best of K = 1..3,
                // and later folds still add the entry the summary reads.
                stopped = true;
                break;
            }
        }
        report.line("Optymalne:");
        report.line("Fold: " + std::to_string(f) + "    S=" + settings.mask + "    K=" + std::to_string(bestK) +
                    "   Total accuracy=" + report.acc(bestAcc));
        report.line("");
        results.AddFoldResult(settings.mask, bestK, bestAcc);
    }
    results.PrintFoldSummary(steps.blocks(), report);
    report.line("");
    report.line("Czas pracy: " + report.duration(observer.now() - start));
}

void runFixedK(Workspace& ws, FoldResultList& results, const RunSettings& settings, int K, Report& report,
               RunObserver& observer)
{
    FastFoldEvaluator evaluator;
    runFixedK(ws, results, settings, K, report, observer, evaluator);
}

void runKSweep(Workspace& ws, FoldResultList& results, const RunSettings& settings, Report& report,
               RunObserver& observer)
{
    FastFoldEvaluator evaluator;
    runKSweep(ws, results, settings, report, observer, evaluator);
}

} // namespace brevold
