/*
 * Builds the reference and query sets of a cross-validation step for each protocol and evaluates
 * them. StepRunner hides the difference from the runs: assemble(b) comes first, then evaluate(),
 * or evaluateEveryK() followed by accuracy(K). Where one set of parameters serves the whole block,
 * the evaluator is readied once and asked directly. Scaled or filled leave-one-out instead
 * rebuilds or rescales the step for each left-out object and counts the correct ones here. Missing
 * values are filled before scaling, so that the parameters come from complete rows.
 */
#include "steps.h"

#include "assembly.h"
#include "filling.h"

#include <algorithm>
#include <vector>
#include <cmath>

namespace brevold {
namespace {

// FFoldSize and FQueryCount are left to the callers, which set them from what they copy. FFilling
// goes along so that filled() answers the same for the assembled copy as for the source.
void copyCounters(const Workspace& ws, Workspace& out)
{
    out.FAttrCount = ws.FAttrCount;
    out.FClassCount = ws.FClassCount;
    out.FLargestClass = ws.FLargestClass;
    out.FSmallestClass = ws.FSmallestClass;
    out.FFilling = ws.FFilling;
}

bool filled(const Workspace& ws) { return !ws.FFilling.groups.empty(); }

// Scaled on the way: the parameters come from the fold tables' rows in reference order, so
// each row is read and written once, with the values scaleAssembled would give the copy.
// Missing values are filled before scaling, so such a step is scaled once it is whole.
void assembleKFold(const Workspace& ws, int f, int folds, Scaling scaling, Workspace& out)
{
    // Clamped to the capacity, so that a row copy cannot run past the row's end.
    const int attrs = std::clamp(ws.FAttrCount, 0, ws.capacity().attrs);
    copyCounters(ws, out);
    std::vector<const double*> refs;
    // Must visit the rows in the same order as the copying loop below: the scaling sums are added
    // in reference order, and another order could change their last bits.
    for (int g = 1; g <= folds; ++g)
        for (int p = 1; g != f && p <= ws.placesOf(g); ++p)
            refs.push_back(ws.FFoldData.row(p, g));
    // With values still to be filled the rows are copied as they are and scaled at the end.
    const bool scaled = scaling != Scaling::None && !refs.empty() && !filled(ws);
    const ScaleParameters params = scaleParameters(refs.data(), int(refs.size()), attrs, scaling);
    const auto place = [&](const double* src, double* dst) {
        if (scaled)
            scaleRow(src, dst, attrs, params);
        else
            std::copy_n(src, attrs, dst);
    };
    out.FFoldSize = 0;
    for (int g = 1; g <= folds; ++g) {
        if (g == f)
            continue;
        for (int p = 1; p <= ws.placesOf(g); ++p) {
            // Numbers the references without a gap. With folds of 4, 3 and 3 objects and f = 2,
            // fold 1 becomes references 1..4 and fold 3 becomes 5..7, while fold 2 gives queries
            // 1..3.
            const int j = ++out.FFoldSize;
            place(ws.FFoldData.row(p, g), out.FRefData.row(j));
            out.FRefLabels[j] = ws.FFoldLabels(p, g);
        }
    }
    for (int p = 1; p <= ws.placesOf(f); ++p) {
        place(ws.FFoldData.row(p, f), out.FQueryData.row(p));
        out.FQueryLabels[p] = ws.FFoldLabels(p, f);
    }
    out.FQueryCount = ws.placesOf(f);
    if (filled(ws)) {
        fillAssembled(out);
        scaleAssembled(out, scaling);
    }
}

// An object gets the same number in both sets, which is how an evaluation of the whole block can
// tell a query's own row among the references. Nothing is filled or scaled here, since the
// parameters differ per left-out object.
void assembleAll(const Workspace& ws, int objects, Workspace& out)
{
    const int attrs = std::clamp(ws.FAttrCount, 0, ws.capacity().attrs);
    copyCounters(ws, out);
    for (int i = 1; i <= objects; ++i) {
        std::copy_n(ws.FRawData.row(i), attrs, out.FRefData.row(i));
        std::copy_n(ws.FRawData.row(i), attrs, out.FQueryData.row(i));
        out.FRefLabels[i] = out.FQueryLabels[i] = ws.FRawLabels[i];
    }
    out.FFoldSize = out.FQueryCount = objects;
}

} // namespace

// ReferenceFold leaves `out` untouched and works in ws, the other two only read ws. Leave-one-out
// ignores f and folds.
void assembleStep(Workspace& ws, int f, int folds, const Evaluation& how, Workspace& out)
{
    switch (how.protocol) {
    case Protocol::ReferenceFold:
        AssembleFold(ws, f, folds);
        scaleAssembled(ws, how.scaling);
        return;
    case Protocol::KFold:
        assembleKFold(ws, f, folds, how.scaling, out);
        return;
    case Protocol::LeaveOneOut:
        assembleAll(ws, std::clamp(how.objects, 0, ws.capacity().objects), out);
        return; // each object's own scale is StepRunner's
    }
}

// Keeps references to ws and the evaluator, so both must outlive the runner; `how` is copied.
// Until the first assemble(), sets() is ws itself.
StepRunner::StepRunner(Workspace& ws, int folds, const Evaluation& how, FoldEvaluator& evaluator)
    : ws_(ws), folds_(folds), how_(how), evaluator_(evaluator), sets_(&ws)
{
    if (how.protocol != Protocol::ReferenceFold)
        step_ = makeWorkspace(ws.capacity());
    // The filling groups must already be in ws at this point: assembleOne() writes through one_,
    // which is allocated just here.
    if (eachObjectAlone())
        one_ = makeWorkspace(ws.capacity());
}

StepRunner::~StepRunner() = default;

int StepRunner::blocks() const { return leaveOneOut() ? 1 : folds_; }

int StepRunner::referenceCount() const
{
    switch (how_.protocol) {
    case Protocol::ReferenceFold:
        return ws_.FFoldSize;
    case Protocol::KFold:
        // KFold assembles into step_, so ws_.FFoldSize remains the size of one fold: 5 folds of 30
        // give 120 references.
        return (folds_ - 1) * ws_.FFoldSize;
    case Protocol::LeaveOneOut:
        break;
    }
    return std::max(how_.objects - 1, 0);
}

// A step's references are the placed objects less its own fold. Folds of 4, 3 and 3 place 10,
// leaving 6, 7 and 7, so the text is "6–7".
std::string StepRunner::referenceCountText() const
{
    if (how_.protocol != Protocol::KFold || ws_.foldSizes.empty())
        return std::to_string(referenceCount());
    const int placed = ws_.placedObjects(folds_);
    int fewest = placed, most = 0;
    for (int f = 1; f <= folds_; ++f) {
        fewest = std::min(fewest, placed - ws_.placesOf(f));
        most = std::max(most, placed - ws_.placesOf(f));
    }
    return std::to_string(fewest) + "–" + std::to_string(most);
}

// For objects evaluated alone the evaluator is not readied here; evaluate() and evaluateEveryK()
// do that object by object.
void StepRunner::assemble(int b)
{
    Workspace& out = step_ ? *step_ : ws_;
    assembleStep(ws_, b, folds_, how_, out);
    sets_ = &out;
    if (!eachObjectAlone())
        evaluator_.assembled(out, how_, leaveOneOut());
}

int StepRunner::processed() const { return std::max(sets_->FQueryCount, 0); }

// Later objects move up by one: without object 3 of 5, objects 4 and 5 become references 3 and 4.
// `one` is overwritten, so a single workspace serves a whole loop.
void assembleLeftOut(const Workspace& all, int i, Scaling scaling, Workspace& one)
{
    const int attrs = std::clamp(all.FAttrCount, 0, all.capacity().attrs);
    copyCounters(all, one);
    int j = 0;
    for (int o = 1; o <= all.FFoldSize; ++o) {
        if (o == i)
            continue;
        std::copy_n(all.FRefData.row(o), attrs, one.FRefData.row(++j));
        one.FRefLabels[j] = all.FRefLabels[o];
    }
    one.FFoldSize = j;
    std::copy_n(all.FQueryData.row(i), attrs, one.FQueryData.row(1));
    one.FQueryLabels[1] = all.FQueryLabels[i];
    one.FQueryCount = 1;
    fillAssembled(one);
    scaleAssembled(one, scaling);
}

void StepRunner::assembleOne(int i)
{
    assembleLeftOut(*sets_, i, how_.scaling, *one_);
    // Passes false because object i is no longer among the references, so there is no own row to
    // pass over.
    evaluator_.assembled(*one_, how_, false);
}

// A block with shared parameters is predicted in one go, its sets being already scaled by
// assemble(). Otherwise the step of each object is rebuilt, as the runs do, so that the matrix
// rests on the same sets.
ConfusionMatrix confusionOfStep(const Workspace& sets, const Evaluation& how, int K, const std::string& mask)
{
    ConfusionMatrix m(sets.FClassCount);
    const bool loo = how.protocol == Protocol::LeaveOneOut;
    if (!loo || (how.scaling == Scaling::None && !filled(sets))) {
        const std::vector<int> predicted = predictByRule(sets, how.measure, how.rule, K, mask, loo);
        for (std::size_t i = 0; i < predicted.size(); ++i)
            m.count(sets.FQueryLabels[int(i) + 1], predicted[i]);
        return m;
    }
    auto one = makeWorkspace(sets.capacity());
    for (int i = 1; i <= sets.FQueryCount; ++i) {
        assembleLeftOut(sets, i, how.scaling, *one);
        m.count(sets.FQueryLabels[i], predictByRule(*one, how.measure, how.rule, K, mask)[0]);
    }
    return m;
}

double StepRunner::evaluate(int K, const std::string& mask)
{
    if (!eachObjectAlone())
        return evaluator_.evaluate(K, mask);
    int correct = 0;
    // The fast path scales the whole set, which a step filling its own values is not.
    if (!filled(*sets_) && evaluator_.assembledLeftOut(*sets_, how_)) {
        for (int i = 1; i <= processed(); ++i) {
            const ScaleParameters p = parametersWithout(*sets_, i, how_.scaling);
            // The comparison adds 1 for a correct prediction and 0 for a wrong one.
            correct += evaluator_.predictLeftOut(i, p.shift.data(), p.divisor.data(), K, mask) == sets_->FQueryLabels[i];
        }
    } else {
        for (int i = 1; i <= processed(); ++i) {
            assembleOne(i);
            // With a single query the accuracy is either 0 or 1, so the exact comparison just asks
            // whether it was classified correctly.
            correct += evaluator_.evaluate(K, mask) == 1.0;
        }
    }
    return processed() > 0 ? double(correct) / double(processed()) : 0.0;
}

void StepRunner::evaluateEveryK(const std::string& mask, int maxK)
{
    if (!eachObjectAlone())
        return evaluator_.evaluateEveryK(mask, maxK);
    // Indexed by K itself, slot 0 staying unused.
    correct_.assign(std::size_t(std::max(maxK, 1)) + 1, 0);
    for (int i = 1; i <= processed(); ++i) {
        assembleOne(i);
        evaluator_.evaluateEveryK(mask, maxK);
        // Collected before the next object, whose evaluation replaces the evaluator's figures.
        for (int K = 1; K <= maxK; ++K)
            correct_[std::size_t(K)] += evaluator_.accuracy(K) == 1.0;
    }
}

// For objects evaluated alone, needs a preceding evaluateEveryK() on this block with maxK at least
// K, as correct_ is indexed unchecked. 27 correct of 30 give 0.9.
double StepRunner::accuracy(int K)
{
    if (!eachObjectAlone())
        return evaluator_.accuracy(K);
    return processed() > 0 ? double(correct_[std::size_t(K)]) / double(processed()) : 0.0;
}

} // namespace brevold
