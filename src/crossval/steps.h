#pragma once

#include "classifier/rules.h"
#include "confusion.h"
#include "data/workspace.h"
#include "foldevaluator.h"
#include "protocol.h"
#include "scaling.h"

#include <memory>
#include <string>
#include <vector>

namespace brevold {

// How a run evaluates, the measure, rule and scaling with the protocol: the defaults are the
// design's.
struct Evaluation : EvaluationMethod {
    Protocol protocol = Protocol::ReferenceFold;
    int objects = 0; // raw objects 1..objects take part in leave-one-out
};

// Assembles fold f as the protocol's step into `out` (ws itself for ReferenceFold, whose
// tables it rewrites as AssembleFold does) and scales it; `out` takes ws's counters with
// FFoldSize the reference count. Leave-one-out assembles every object as both sets.
void assembleStep(Workspace& ws, int f, int folds, const Evaluation& how, Workspace& out);

// Leave-one-out's step of object i (from 1) of `all` (assembled as both sets): the others
// as the reference set, i as the one query object, filled and scaled by the others.
void assembleLeftOut(const Workspace& all, int i, Scaling scaling, Workspace& one);

// The confusion matrix of a block the runs assembled (StepRunner::sets()), by the literal rule.
ConfusionMatrix confusionOfStep(const Workspace& sets, const Evaluation& how, int K, const std::string& mask);

// The blocks of a run, one per report block, each assembled, scaled and evaluated the same way
// by every run. Leave-one-out unscaled is one evaluation of all objects against the others
// (each passing over itself); scaled or filled, each object is its own step with its own
// parameters.
class StepRunner {
public:
    StepRunner(Workspace& ws, int folds, const Evaluation& how, FoldEvaluator& evaluator);
    ~StepRunner();

    int blocks() const;
    int referenceCount() const;
    // The reference count as the report gives it: for folds of unequal size, the fewest and
    // the most of a step, as "fewest–most".
    std::string referenceCountText() const;
    // Assembles block b (from 1) and readies the evaluator; the block's sets and its query
    // count stay until the next call.
    void assemble(int b);
    const Workspace& sets() const { return *sets_; }
    int processed() const;
    bool leaveOneOut() const { return how_.protocol == Protocol::LeaveOneOut; }

    double evaluate(int K, const std::string& mask);
    void evaluateEveryK(const std::string& mask, int maxK);
    double accuracy(int K);

private:
    // Scaled or filled, each left-out object's step has its own parameters.
    bool eachObjectAlone() const
    {
        return leaveOneOut() && (how_.scaling != Scaling::None || !ws_.FFilling.groups.empty());
    }
    // Object i alone against the others, scaled, into one_; evaluated by the evaluator.
    void assembleOne(int i);

    Workspace& ws_;
    int folds_;
    Evaluation how_;
    FoldEvaluator& evaluator_;
    std::unique_ptr<Workspace> step_; // for the protocols other than ReferenceFold
    std::unique_ptr<Workspace> one_;  // scaled leave-one-out
    const Workspace* sets_ = nullptr;
    std::vector<int> correct_; // scaled leave-one-out sweep: correct per K
};

} // namespace brevold
