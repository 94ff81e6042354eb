#pragma once

#include "classifier/distance.h"
#include "data/workspace.h"
#include "foldevaluator.h"
#include "foldresults.h"
#include "report/clock.h"
#include "report/report.h"
#include "steps.h"

#include <string>

namespace brevold {

// What a cross-validation run is told about its surroundings. The window plugs in its
// progress bar, status bar, message pump and "Loguj" box; the batch tool a terminal.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    // The current local date-time (days); tests may fix it.
    virtual double now() { return nowDateTime(); }
    // Fixed-K run: fold f gave `acc` with K; its sets are still assembled in `ws`.
    virtual void foldEvaluated(const Workspace& /*ws*/, int /*f*/, int /*K*/, double /*acc*/) {}
    // K sweep: its start time (the window's FStartTime), before anything is logged.
    virtual void sweepStarted(double /*startTime*/) {}
    // K sweep: fold f was assembled and its K loop is about to start.
    virtual void foldStarted(int /*f*/) {}
    // K sweep: K of fold f is about to be evaluated (progress, estimate, message pump).
    virtual void beforeK(int /*f*/, int /*K*/) {}
    // K sweep: the accuracy of K in fold f, whether its line goes to the report or not.
    virtual void accuracyOfK(int /*f*/, int /*K*/, double /*acc*/) {}
    // K sweep: whether K's line goes to the report; asked anew at every K.
    virtual bool logEachK() { return true; }
    // K sweep: asked after every K; once true, every later fold evaluates K = 1 only.
    virtual bool stopRequested() { return false; }
};

struct RunSettings {
    int folds = 2;           // the fold count the data was split into
    std::string mask;        // FAttrCount characters of '0'/'1'
    Evaluation evaluation;   // measure, rule, scaling and protocol; the defaults are the design's
};

// The fixed-K cross-validation: every fold in turn is the reference set, evaluated with K and
// reported, then the closing summary. Leaves the last fold assembled.
void runFixedK(Workspace& ws, FoldResultList& results, const RunSettings& settings, int K, Report& report,
               RunObserver& observer, FoldEvaluator& evaluator);

// The K sweep: every fold with every K from 1 to FSmallestClass, the best K per fold (the
// smallest of equal bests), the summary and the whole sweep's duration.
void runKSweep(Workspace& ws, FoldResultList& results, const RunSettings& settings, Report& report,
               RunObserver& observer, FoldEvaluator& evaluator);

// Both with the fast evaluator.
void runFixedK(Workspace& ws, FoldResultList& results, const RunSettings& settings, int K, Report& report,
               RunObserver& observer);
void runKSweep(Workspace& ws, FoldResultList& results, const RunSettings& settings, Report& report,
               RunObserver& observer);

} // namespace brevold
