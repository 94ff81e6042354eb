/*
 * Measures how well a whole attribute search generalises, by repeating it without each outer fold
 * in turn. NestedRun deals the outer folds once; for each fold it copies the remaining objects
 * into a data set of their own, deals inner folds there, runs the search and then scores the
 * chosen masks on the fold left out. Folds share the run's scratch workspaces, so one run handles
 * them one after another, but none needs another's result, which lets several processes divide
 * them. Once all folds are present they are averaged, and the gap between inner and outer accuracy
 * is reported.
 */
#include "nested.h"

#include "crossval/assembly.h"
#include "crossval/repeatstats.h"
#include "crossval/scaling.h"
#include "crossval/steps.h"
#include "crossvalscores.h"
#include "data/printable.h"
#include "report/ktext.h"
#include "search/ranking.h"
#include "search/slotrunner.h"
#include "sequentialbatch.h"

#include <algorithm>
#include <random>
#include <stdexcept>

namespace brevold {

namespace {

// The objects of `objects` (ascending, from 1) of `all` as a data set of their own.
std::unique_ptr<Workspace> subsetOf(const Workspace& all, const std::vector<int>& objects)
{
    // Row i of the list becomes object i + 1 here, so object numbers in the part differ from those
    // in `all`.
    auto ws = makeWorkspace(all.capacity());
    const int attrs = all.FAttrCount;
    std::vector<int> counts(std::size_t(all.FClassCount) + 1, 0);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        std::copy_n(all.FRawData.row(objects[i]), attrs, ws->FRawData.row(int(i) + 1));
        ws->FRawLabels[int(i) + 1] = all.FRawLabels[objects[i]];
        ++counts[std::size_t(all.FRawLabels[objects[i]])];
    }
    ws->FAttrCount = attrs;
    ws->FFilling = all.FFilling;
    ws->FClassCount = all.FClassCount;
    ws->FLargestClass = 0;
    // Starts at the number of objects, which no class can exceed, and is lowered class by class.
    // Class counts 4, 0 and 6 give a largest class of 6 and a smallest of 0, as the class count is
    // kept even when a class has no object left.
    ws->FSmallestClass = int(objects.size());
    for (int c = 1; c <= all.FClassCount; ++c) {
        ws->FLargestClass = std::max(ws->FLargestClass, counts[std::size_t(c)]);
        ws->FSmallestClass = std::min(ws->FSmallestClass, counts[std::size_t(c)]);
    }
    return ws;
}

// A new generator each time makes the split depend on the seed and the data alone, so processes
// that deal separately get the same folds.
FoldSplit deal(Workspace& ws, int objects, int folds, bool stratify, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    return stratify ? splitStratified(ws, objects, folds, rng) : splitFolds(ws, objects, folds, rng);
}

// The search on one training part, its inner folds dealt: its best and parsimonious pick.
struct InnerChoice {
    RankedMask best;
    std::optional<RankedMask> parsimonious;
};

// The plan is taken by value because K is set anew for this part; the caller's plan stays as it
// was for the other folds.
InnerChoice searchPart(const BatchOptions& o, const Prepared& p, Workspace& ws, int objects, SearchPlan plan)
{
    // K follows the smallest class of the training part, which can be smaller than that of the
    // full data.
    plan.K = normaliseK(o.kText, ws.FSmallestClass);
    // The last inner fold is assembled before scaling, which works on the assembled sets, and
    // before the query count is read.
    AssembleFold(ws, o.folds, o.folds);
    scaleAssembled(ws, plan.scaling);
    std::vector<RankedMask> top, perSize;
    int queries = ws.FQueryCount;
    if (o.sequential()) {
        std::unique_ptr<ScorerSource> scores;
        if (o.protocol == Protocol::ReferenceFold) {
            scores = std::make_unique<ReferenceFoldScores>(ws, plan);
        } else {
            Evaluation how{plan, o.protocol, objects};
            scores = std::make_unique<CrossValidatedScores>(ws, o.folds, how, plan.kMode, plan.K);
        }
        // Replaces the assembled fold's count by that of the scorers in use, so the parsimonious
        // pick below works from the queries behind these accuracies.
        queries = scores->queries();
        SequentialResult r = runSequential(ws.FAttrCount, sequentialSettings(o, p), *scores);
        top = std::move(r.top);
        perSize = std::move(r.bySize);
    } else {
        // Asked before the engine is built, and thrown so that the caller reports it like any
        // other failure of the fold.
        if (const std::string refusal = SearchEngine::rangeRefusal(ws, plan); !refusal.empty())
            throw std::runtime_error(refusal);
        const SearchEngine engine(ws, plan);
        // The whole slot range with fresh states: an inner search runs in this process alone and
        // takes up no checkpoint.
        SlotRunner runner(engine, 0, engine.slotCount(), std::vector<SlotState>(std::size_t(engine.slotCount())));
        runner.start(o.threads);
        // The threads must have ended before the failure and the best are read.
        runner.join();
        if (const std::string failure = runner.failure(); !failure.empty())
            throw std::runtime_error(failure);
        const SearchBest best = runner.best();
        top = {RankedMask{best.acc, best.K, best.mask}};
        // Without lists by size `perSize` stays empty, and the fold then has no parsimonious pick.
        if (plan.keepsRanks(ws.FAttrCount))
            perSize = runner.bestPerSize();
    }
    InnerChoice c;
    if (!top.empty())
        c.best = top.front();
    if (!perSize.empty())
        c.parsimonious = parsimoniousPick(perSize, queries);
    return c;
}

// The accuracy of `mask` at K with outer fold f classified against the others.
double outerAccuracy(Workspace& outer, int f, int folds, const SearchPlan& plan, const RankedMask& m, Workspace& step)
{
    // The outer step is plain k-fold whatever protocol the inner search used.
    const Evaluation how{plan, Protocol::KFold, 0};
    assembleStep(outer, f, folds, how, step);
    // K comes from the inner choice, not from `plan`, whose K was never fitted to this training
    // part.
    return evaluateByRule(step, plan.measure, plan.rule, m.K, m.mask);
}

} // namespace

// The outer folds are dealt on a copy, while fold() goes on reading its raw rows from the prepared
// workspace. `step_` is scratch space for one outer evaluation at a time.
NestedRun::NestedRun(const BatchOptions& o, const Prepared& p, const SearchPlan& plan)
    : o_(o), p_(p), plan_(plan), outer_(makeWorkspace(p.ws->capacity())), step_(makeWorkspace(p.ws->capacity()))
{
    *outer_ = *p.ws;
    split_ = deal(*outer_, p.stats.objects, o.nested, o.stratify, *p.seed);
}

// `f` counts from 1, `split_` from 0. The held-out fold takes no part in the inner search and is
// used only for the outer accuracy.
NestedFold NestedRun::fold(int f)
{
    std::vector<int> training;
    for (int g = 1; g <= o_.nested; ++g)
        if (g != f)
            training.insert(training.end(), split_[std::size_t(g - 1)].begin(), split_[std::size_t(g - 1)].end());
    // The folds were appended one after another, but subsetOf wants ascending numbers. With folds
    // {1,4}, {2,5}, {3,6} and f = 2, the list 1, 4, 3, 6 becomes 1, 3, 4, 6, and object 3 is
    // object 2 of the part.
    std::sort(training.begin(), training.end());
    const auto part = subsetOf(*p_.ws, training);
    // Seeded afresh for each fold, so its inner split does not depend on which folds ran before it
    // or in which process.
    std::mt19937 inner(*p_.seed);
    splitForRun(*part, int(training.size()), o_.folds, o_.stratify, inner);
    const InnerChoice c = searchPart(o_, p_, *part, int(training.size()), plan_);
    NestedFold fold;
    fold.best = {c.best.mask, c.best.K, c.best.acc, outerAccuracy(*outer_, f, o_.nested, plan_, c.best, *step_)};
    if (c.parsimonious)
        fold.parsimonious = NestedChoice{c.parsimonious->mask, c.parsimonious->K, c.parsimonious->acc,
                                         outerAccuracy(*outer_, f, o_.nested, plan_, *c.parsimonious, *step_)};
    return fold;
}

// Expects one entry for each outer fold, in fold order, since the inner mean is divided by the
// number of folds asked for and the report numbers entries by position.
NestedResults NestedRun::results(std::vector<NestedFold> folds) const
{
    NestedResults n;
    n.split = split_;
    n.selected.assign(std::size_t(p_.ws->FAttrCount), 0);
    std::vector<double> outers;
    double inners = 0.0;
    for (const NestedFold& fold : folds) {
        // Counts only the best choices, not the parsimonious ones; the bounds allow for a mask
        // shorter than the attribute list.
        for (std::size_t a = 0; a < fold.best.mask.size() && a < n.selected.size(); ++a)
            n.selected[a] += fold.best.mask[a] == '1';
        outers.push_back(fold.best.outer);
        inners += fold.best.inner;
    }
    // Moved only after the loop, which still reads the folds.
    n.folds = std::move(folds);
    const RepeatSpread spread = repeatSpread(outers);
    n.meanOuter = spread.mean;
    n.sdOuter = spread.deviation;
    n.meanInner = inners / double(o_.nested);
    return n;
}

// The single-process path: the same steps as nestedOverRanks, with all the folds computed here.
NestedResults runNested(const BatchOptions& o, const Prepared& p, const SearchPlan& plan)
{
    NestedRun run(o, p, plan);
    std::vector<NestedFold> folds;
    for (int f = 1; f <= o.nested; ++f)
        folds.push_back(run.fold(f));
    return run.results(std::move(folds));
}

namespace {

std::string choiceText(const Report& report, const NestedChoice& c)
{
    return "Atrybuty=" + c.mask + "   K=" + std::to_string(c.K) + "   Wewnętrzna=" + report.acc(c.inner) +
           "   Zewnętrzna=" + report.acc(c.outer);
}

} // namespace

void reportNested(Report& report, const NestedResults& n, const std::vector<std::string>& headerNames)
{
    report.line("");
    report.line("Zagnieżdżona walidacja krzyżowa, foldów zewnętrznych: " + std::to_string(n.folds.size()));
    for (std::size_t f = 0; f < n.folds.size(); ++f) {
        report.line("Fold zewnętrzny " + std::to_string(f + 1) + ": " + choiceText(report, n.folds[f].best));
        if (n.folds[f].parsimonious)
            report.line("  oszczędny: " + choiceText(report, *n.folds[f].parsimonious));
    }
    // The optimism is the inner mean minus the outer: 0.90 inside and 0.85 outside give 0.05. A
    // negative value means the held-out folds did better.
    report.line("Zewnętrzna średnio=" + report.acc(n.meanOuter) + "   odch. std.=" + report.acc(n.sdOuter) +
                "   Wewnętrzna średnio=" + report.acc(n.meanInner) +
                "   Optymizm=" + report.acc(n.meanInner - n.meanOuter));
    report.line("Wybór atrybutów (w ilu z " + std::to_string(n.folds.size()) + " foldów zewnętrznych):");
    for (std::size_t a = 0; a < n.selected.size(); ++a)
        report.line(std::to_string(a + 1) + ". " + printableText(attributeName(int(a) + 1, headerNames)) + ": " +
                    std::to_string(n.selected[a]));
}

} // namespace brevold
