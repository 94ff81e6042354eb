// brevold_bench: the hot paths on the real heart data and on synthetic sets of fixed seeds.
// Items are pair-attributes (query objects x reference objects x selected attributes per
// evaluation), so items_per_second compares directly with hwlimit's ceiling; the subset
// search cases count masks instead.
#include "classifier/evaluate.h"
#include "classifier/evaluator.h"
#include "classifier/variants.h"
#include "crossval/assembly.h"
#include "crossval/foldresults.h"
#include "crossval/runs.h"
#include "data/datafile.h"
#include "data/foldsplit.h"
#include "search/slotrunner.h"

#include "protocol_bench.h"

#ifdef BREVOLD_BENCH_SEARCH
#include "searchrunner.h"
#include "windowsearch.h"

#include <QCoreApplication>
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <atomic>

namespace {

using namespace brevold;

constexpr int kFolds = 2;
constexpr int kFixedK = 5;

class NullSink : public LineSink {
public:
    void LogLine(const std::string& s) override { benchmark::DoNotOptimize(s.data()); }
};

// The batch tool's surroundings: real clock, "Loguj" as given, never stopped.
class QuietObserver : public RunObserver {
public:
    explicit QuietObserver(bool log) : log_(log) {}
    bool logEachK() override { return log_; }

private:
    bool log_;
};

struct DataSet {
    std::string name;
    std::unique_ptr<Workspace> ws;
    std::string mask; // every attribute
};

// Objects drawn around a per-class centre, classes in turn, so classes are near equal in size
// and partly separable, as real data is.
DataSet synthetic(int objects, int attrs, int classes, std::uint32_t seed)
{
    DataSet d{std::to_string(objects) + "x" + std::to_string(attrs) + "c" + std::to_string(classes),
              std::make_unique<Workspace>(), std::string(std::size_t(attrs), '1')};
    Workspace& ws = *d.ws;
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> centre(std::size_t(classes * attrs));
    for (double& c : centre)
        c = std::uniform_real_distribution<double>(-0.5, 0.5)(rng);
    ws.FAttrCount = attrs;
    for (int i = 1; i <= objects; ++i) {
        const int c = 1 + (i - 1) % classes;
        for (int a = 1; a <= attrs; ++a)
            ws.FRawData(i, a) = centre[std::size_t((c - 1) * attrs + a - 1)] + noise(rng);
        ws.FRawLabels[i] = c;
    }
    countClasses(ws, objects);
    splitFolds(ws, objects, kFolds, rng);
    return d;
}

DataSet heart()
{
    DataSet d{"heart", std::make_unique<Workspace>(), ""};
    std::string path = std::string(BREVOLD_DATA_DIR) + "/heart_disease.tab";
    if (!std::filesystem::exists(path))
        path = BREVOLD_EXAMPLES_DIR "/heart_disease.tab"; // the project's own sample stands in
    std::mt19937 rng(1);
    if (!loadDataFile(*d.ws, path, kFolds, rng).ok()) {
        std::fprintf(stderr, "%s cannot be loaded: heart cases skipped\n", path.c_str());
        return DataSet{};
    }
    d.mask.assign(std::size_t(d.ws->FAttrCount), '1');
    return d;
}

double pairAttrsPerEvaluation(const Workspace& ws) { return double(ws.FQueryCount) * ws.FFoldSize * ws.FAttrCount; }

void evaluateLiteral(benchmark::State& state, DataSet* d)
{
    Workspace& ws = *d->ws;
    AssembleFold(ws, 1, kFolds);
    for (auto _ : state)
        benchmark::DoNotOptimize(EvaluateAccuracy(ws, CartesianDistance, kFixedK, d->mask));
    state.SetItemsProcessed(std::int64_t(state.iterations() * pairAttrsPerEvaluation(ws)));
}

void evaluateFast(benchmark::State& state, DataSet* d)
{
    Workspace& ws = *d->ws;
    AssembleFold(ws, 1, kFolds);
    Evaluator fast = makeEvaluator(ws, Measure::Cartesian);
    for (auto _ : state)
        benchmark::DoNotOptimize(fast.evaluate(kFixedK, d->mask));
    state.SetItemsProcessed(std::int64_t(state.iterations() * pairAttrsPerEvaluation(ws)));
}

// Every K from 1 to the smallest class from one distance matrix: the sweep's work per fold.
void evaluateEveryK(benchmark::State& state, DataSet* d)
{
    Workspace& ws = *d->ws;
    AssembleFold(ws, 1, kFolds);
    Evaluator fast = makeEvaluator(ws, Measure::Cartesian);
    std::vector<double> acc(std::size_t(ws.FSmallestClass));
    for (auto _ : state) {
        fast.evaluateEveryK(d->mask, ws.FSmallestClass, acc.data());
        benchmark::DoNotOptimize(acc.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * pairAttrsPerEvaluation(ws)));
    state.counters["K"] = ws.FSmallestClass;
}

// The whole fixed-K run as the batch tool makes it: assembly, evaluation and report, 2 folds.
void fixedKRun(benchmark::State& state, DataSet* d)
{
    Workspace& ws = *d->ws;
    RunSettings settings;
    settings.folds = kFolds;
    settings.mask = d->mask;
    FoldResultList results;
    NullSink sink;
    Report report(sink, '.');
    QuietObserver observer(true);
    for (auto _ : state)
        runFixedK(ws, results, settings, std::min(kFixedK, ws.FSmallestClass), report, observer);
    state.SetItemsProcessed(std::int64_t(state.iterations() * kFolds * pairAttrsPerEvaluation(ws)));
}

// The fixed-K run of d just after runs on every other set: the evaluators' memory kept
// from sets of other sizes must not keep this one's from being reused.
void fixedKRunAfterOthers(benchmark::State& state, DataSet* d, std::vector<DataSet>* all)
{
    for (DataSet& other : *all) {
        if (&other == d)
            continue;
        RunSettings settings;
        settings.folds = kFolds;
        settings.mask = other.mask;
        FoldResultList results;
        NullSink sink;
        Report report(sink, '.');
        QuietObserver observer(true);
        runFixedK(*other.ws, results, settings, std::min(kFixedK, other.ws->FSmallestClass), report, observer);
    }
    fixedKRun(state, d);
}

// The whole K sweep, K = 1..smallest class in each of 2 folds; arg 1 logs every K's line.
void kSweep(benchmark::State& state, DataSet* d)
{
    Workspace& ws = *d->ws;
    RunSettings settings;
    settings.folds = kFolds;
    settings.mask = d->mask;
    FoldResultList results;
    NullSink sink;
    Report report(sink, '.');
    QuietObserver observer(state.range(0) != 0);
    for (auto _ : state)
        runKSweep(ws, results, settings, report, observer);
    state.SetItemsProcessed(std::int64_t(state.iterations() * kFolds * pairAttrsPerEvaluation(ws)));
    state.counters["K"] = ws.FSmallestClass;
}

// The plain sweep, one EvaluateAccuracy per K, on one fold: the baseline of the sweep.
void kSweepLiteralOneFold(benchmark::State& state, DataSet* d)
{
    Workspace& ws = *d->ws;
    AssembleFold(ws, 1, kFolds);
    for (auto _ : state)
        for (int K = 1; K <= ws.FSmallestClass; ++K)
            benchmark::DoNotOptimize(EvaluateAccuracy(ws, CartesianDistance, K, d->mask));
    state.SetItemsProcessed(std::int64_t(state.iterations() * pairAttrsPerEvaluation(ws)));
    state.counters["K"] = ws.FSmallestClass;
}

// The evaluations of a whole subset search on one thread, with no hand-over: what the
// workers compute, masks in a worker's order. Arg: 0 fixed K, 1 every K.
// Arg: 0 fixed K mask by mask, 1 every K mask by mask, 2 fixed K in blocks of masks sharing
// their leading partial sums, as a search worker evaluates them.
void searchEvaluations(benchmark::State& state, DataSet* d, const std::string& isa)
{
    const variants::Scoped forced(isa); // the evaluator takes this thread's set when made
    Workspace& ws = *d->ws;
    AssembleFold(ws, 1, kFolds);
    const int n = ws.FAttrCount;
    const int path = int(state.range(0));
    const int K = std::min(kFixedK, ws.FSmallestClass);
    std::vector<double> acc(std::size_t(std::max(ws.FSmallestClass, 1)));
    std::string mask(std::size_t(n), '0');
    for (auto _ : state) {
        Evaluator fast = makeEvaluator(ws, Measure::Cartesian);
        std::uint32_t blockEnd = 0; // blocks are as the evaluator sizes them for a search worker
        for (std::uint32_t c = 0; c < (1u << n); ++c) {
            for (int a = 0; a < n; ++a)
                mask[std::size_t(a)] = (c >> a) & 1u ? '1' : '0';
            if (path == 1)
                benchmark::DoNotOptimize(fast.sweepEveryK(mask, ws.FSmallestClass, acc.data()));
            else if (path == 0)
                benchmark::DoNotOptimize(fast.evaluate(K, mask));
            else if (c >= blockEnd)
                blockEnd = c + std::uint32_t(fast.evaluateBlock(K, mask, 0));
        }
    }
    state.SetItemsProcessed(state.iterations() * (std::int64_t(1) << n));
    state.SetLabel("masks/s");
}

// The search's engine as the batch tools run it: slots first..first+count-1 of 2^slotBits on
// `threads` threads, nobody handed anything per mask. Args: threads, slot bits, slots run
// (0: all). Items are masks, wall-clock.
void engineRuleSearch(benchmark::State& state, DataSet* d, KMode kind, Rule rule)
{
    Workspace& ws = *d->ws;
    AssembleFold(ws, 1, kFolds);
    const int threads = int(state.range(0));
    const SearchPlan plan{{Measure::Cartesian, rule, Scaling::None, kind}, std::min(kFixedK, ws.FSmallestClass), int(state.range(1))};
    std::int64_t masks = 0;
    for (auto _ : state) {
        const SearchEngine engine(ws, plan);
        const int count = state.range(2) > 0 ? int(state.range(2)) : engine.slotCount();
        SlotRunner runner(engine, 0, count, std::vector<SlotState>(std::size_t(count)));
        runner.start(threads);
        runner.join();
        if (!runner.failure().empty()) {
            state.SkipWithError(runner.failure().c_str());
            break;
        }
        benchmark::DoNotOptimize(runner.best().acc);
        masks += runner.masksTotal();
    }
    state.SetItemsProcessed(masks);
    state.SetLabel("masks/s");
}

void engineSearch(benchmark::State& state, DataSet* d, KMode kind) { engineRuleSearch(state, d, kind, Rule::Sum); }

// Each iteration runs `plan`'s search to its end on `threads` threads, over its first `slotsRun`
// slots (0: all). Items are subsets, wall-clock.
void runSlots(benchmark::State& state, const Workspace& ws, const SearchPlan& plan, int threads, int slotsRun)
{
    std::int64_t subsets = 0;
    for (auto _ : state) {
        const SearchEngine engine(ws, plan);
        const int count = slotsRun > 0 ? slotsRun : engine.slotCount();
        SlotRunner runner(engine, 0, count, std::vector<SlotState>(std::size_t(count)));
        runner.start(threads);
        runner.join();
        if (!runner.failure().empty()) {
            state.SkipWithError(runner.failure().c_str());
            break;
        }
        benchmark::DoNotOptimize(runner.top().size());
        subsets += runner.masksTotal();
    }
    state.SetItemsProcessed(subsets);
    state.SetLabel("subsets/s");
}

// The ranked search: the N best over a size range or the full walk. Args: threads, slot bits,
// slots run (0: all), largest subset (0: the full range), N (1 over the full range: the plain
// search), smallest subset. Items are subsets, wall-clock.
SearchPlan rankedPlan(const benchmark::State& state, const Workspace& ws, KMode kind)
{
    SearchPlan plan{{Measure::Cartesian, Rule::Sum, Scaling::None, kind}, std::min(kFixedK, ws.FSmallestClass), int(state.range(1))};
    if (state.range(3) > 0)
        plan.subsets.maxAttrs = int(state.range(3));
    plan.top = int(state.range(4));
    plan.subsets.minAttrs = int(state.range(5));
    return plan;
}

void rankedSearch(benchmark::State& state, DataSet* d, KMode kind)
{
    Workspace& ws = *d->ws;
    AssembleFold(ws, 1, kFolds);
    runSlots(state, ws, rankedPlan(state, ws, kind), int(state.range(0)), int(state.range(2)));
}

// A range close to the full one: every subset of the attributes but the first 12, the N best
// kept, on `threads` threads (Args: threads, N). Items are subsets, wall-clock: the times of one
// thread and of several give the range walk's scaling; N = 10000, more than a unit holds, makes
// every unit's list change at every subset.
void nearFullRange(benchmark::State& state, DataSet* d)
{
    Workspace& ws = *d->ws;
    AssembleFold(ws, 1, kFolds);
    SearchPlan plan{{Measure::Cartesian, Rule::Sum, Scaling::None, KMode::FixedK}, std::min(kFixedK, ws.FSmallestClass), 6};
    for (int a = 1; a <= 12; ++a)
        plan.subsets.excluded.push_back(a);
    plan.top = int(state.range(1));
    plan.ranked = true;
    runSlots(state, ws, plan, int(state.range(0)), 0);
}

#ifdef BREVOLD_BENCH_SEARCH
// The search as the window runs it, without a window: every mask line still goes to the main
// thread and waits there, and the progress is read there.
class NullSearchView : public SearchView, public LineSink {
public:
    void LogLine(const std::string& s) override { benchmark::DoNotOptimize(s.data()); }
    void showProgress(int done) override { benchmark::DoNotOptimize(done); }
    void showEstimate(int, int done, int) override { benchmark::DoNotOptimize(done); }
};

// The search window's run: the window's runner, its counters read on its 25 ms timer while
// this thread answers events, and the ranked list handed back at the end.
// Args as rankedSearch's, without the slots run. Items are subsets, wall-clock.
void windowRankedSearch(benchmark::State& state, DataSet* d, KMode kind)
{
    Workspace& ws = *d->ws;
    AssembleFold(ws, 1, kFolds);
    SearchPlan plan = rankedPlan(state, ws, kind);
    plan.ranked = true;
    std::int64_t masks = 0;
    for (auto _ : state) {
        SearchRunner runner;
        runner.setInterval(std::chrono::milliseconds(25));
        QObject::connect(&runner, &SearchRunner::ticked, [&runner] { benchmark::DoNotOptimize(runner.done()); });
        runner.start(ws, plan, int(state.range(0)));
        const SearchOutcome outcome = runner.wait();
        if (!outcome.failure.empty()) {
            state.SkipWithError(outcome.failure.c_str());
            break;
        }
        benchmark::DoNotOptimize(outcome.top.size());
        masks += outcome.total;
    }
    state.SetItemsProcessed(masks);
    state.SetLabel("subsets/s");
}

// Args: workers, "Loguj", busy threads beside the search. Items are masks; the workers run on their own threads, so the
// times are wall-clock.
void subsetSearch(benchmark::State& state, DataSet* d, KMode kind)
{
    Workspace& ws = *d->ws;
    AssembleFold(ws, 1, kFolds);
    SearchPlan plan;
    plan.kMode = kind;
    plan.K = std::min(kFixedK, ws.FSmallestClass);
    plan.slotBits = state.range(0) == 1 ? 0 : state.range(0) == 2 ? 1 : 2;
    const bool logging = state.range(1) != 0;
    // Other programs keeping the cores busy: threads that spin for the whole case.
    const int busy = state.range(2);
    std::atomic<bool> done{false};
    std::vector<std::thread> spinners;
    for (int i = 0; i < busy; ++i)
        spinners.emplace_back([&done] {
            while (!done.load(std::memory_order_relaxed)) {
            }
        });
    for (auto _ : state) {
        WindowSearch search;
        NullSearchView view;
        Report report(view, '.');
        const WindowSearchResult r = search.run(ws, plan, logging, nowDateTime(), report, view);
        if (r.outcome != WindowSearchResult::Outcome::Finished) {
            state.SkipWithError(r.message.c_str());
            break;
        }
        benchmark::DoNotOptimize(r.acc);
    }
    done.store(true);
    for (std::thread& t : spinners)
        t.join();
    state.SetItemsProcessed(state.iterations() * (std::int64_t(1) << ws.FAttrCount));
    state.SetLabel("masks/s");
}
#endif

// The best of a case's repetitions: other work on a shared machine only ever slows a run down.
double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double most(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// The heart data when it is there, then synthetic sets of 100 and 13 attributes.
std::vector<DataSet>& mainSets()
{
    static std::vector<DataSet> sets = [] {
        std::vector<DataSet> v;
        if (DataSet h = heart(); h.ws)
            v.push_back(std::move(h));
        v.push_back(synthetic(1000, 100, 2, 101));
        v.push_back(synthetic(1000, 100, 3, 102));
        v.push_back(synthetic(1000, 13, 2, 103));
        v.push_back(synthetic(270, 13, 2, 104));
        return v;
    }();
    return sets;
}

// The heart data, first of the main sets when it was found.
DataSet* heartOf(std::vector<DataSet>& sets)
{
    return !sets.empty() && sets.front().name == "heart" ? &sets.front() : nullptr;
}

// One evaluation, every K, the fixed-K run and the sweep on each main set.
void registerEvaluationCases(std::vector<DataSet>& sets)
{
    for (DataSet& d : sets) {
        DataSet* p = &d;
        benchmark::RegisterBenchmark(("Evaluate/literal/" + d.name).c_str(), evaluateLiteral, p)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Evaluate/fast/" + d.name).c_str(), evaluateFast, p)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("EvaluateEveryK/fast/" + d.name).c_str(), evaluateEveryK, p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("FixedKRun/" + d.name).c_str(), fixedKRun, p)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Sweep/" + d.name).c_str(), kSweep, p)
            ->ArgName("log")
            ->Arg(0)
            ->Arg(1)
            ->Unit(benchmark::kMillisecond);
        // Seconds per run on the 100-attribute sets; the evaluation's own ratio tells enough there.
        if (d.ws->FAttrCount <= 13)
            benchmark::RegisterBenchmark(("SweepLiteralOneFold/" + d.name).c_str(), kSweepLiteralOneFold, p)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
    }
    if (DataSet* h = heartOf(sets))
        benchmark::RegisterBenchmark("FixedKRun/heart/afterOtherSets", fixedKRunAfterOthers, h, &sets)
            ->Unit(benchmark::kMicrosecond);
}

// Growth of the fixed-K run and the sweep with objects and attributes, 2 classes.
void registerGrowthCases()
{
    static std::vector<DataSet> growth;
    for (int objects : {250, 500, 1000})
        for (int attrs : {13, 50, 100})
            growth.push_back(synthetic(objects, attrs, 2, std::uint32_t(objects + attrs)));
    for (DataSet& d : growth) {
        DataSet* p = &d;
        benchmark::RegisterBenchmark(("Growth/FixedKRun/" + d.name).c_str(), fixedKRun, p)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Growth/Sweep/" + d.name).c_str(), kSweep, p)
            ->ArgName("log")
            ->Arg(0)
            ->Unit(benchmark::kMillisecond);
    }
}

// The engine: the whole search on heart, one and two threads (as many slots). Five
// repetitions report their best run beside the mean: the "min" row's time and the "max"
// row's masks/s.
void registerEngineCases(DataSet& heart)
{
    const auto repeated = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(1.0)
            ->Repetitions(5)
            ->ComputeStatistics("min", least)
            ->ComputeStatistics("max", most);
    };
    for (auto kind : {KMode::FixedK, KMode::EveryK})
        repeated(benchmark::RegisterBenchmark(kind == KMode::FixedK ? "Engine/fixedK/heart" : "Engine/everyK/heart",
                                              engineSearch, &heart, kind)
                     ->ArgNames({"threads", "slotbits", "slots"})
                     ->Args({1, 0, 0})
                     ->Args({2, 1, 0}));
    // The vote rules on the same masks, two threads: their rate beside the sum rule's.
    for (auto kind : {KMode::FixedK, KMode::EveryK})
        for (Rule rule : {Rule::Vote, Rule::Weighted})
            repeated(benchmark::RegisterBenchmark((std::string(kind == KMode::FixedK ? "Engine/fixedK/heart/"
                                                                                      : "Engine/everyK/heart/") +
                                                   std::string(ruleRow(rule).word))
                                                      .c_str(),
                                                  engineRuleSearch, &heart, kind, rule)
                         ->ArgNames({"threads", "slotbits", "slots"})
                         ->Args({2, 1, 0}));
}

// How the search scales: masks per second of one core on a range of the slots, where the
// whole search is too long to run.
void registerScalingCases()
{
    static std::vector<DataSet> scaling;
    scaling.push_back(synthetic(270, 13, 2, 1301));
    scaling.push_back(synthetic(1000, 20, 2, 2001));
    scaling.push_back(synthetic(1000, 31, 2, 3101));
    for (DataSet& d : scaling) {
        const int attrs = d.ws->FAttrCount;
        // 270x13: every mask; the others: one slot of 2^11 masks.
        const int bits = attrs <= 13 ? 0 : attrs - 11;
        for (auto kind : {KMode::FixedK, KMode::EveryK})
            benchmark::RegisterBenchmark(
                ((kind == KMode::FixedK ? "Scaling/fixedK/" : "Scaling/everyK/") + d.name).c_str(), engineSearch,
                &d, kind)
                ->ArgNames({"threads", "slotbits", "slots"})
                ->Args({1, bits, bits == 0 ? 0 : 1})
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1);
    }
    // The vote rules on the same slot of 1000x20.
    for (auto kind : {KMode::FixedK, KMode::EveryK})
        for (Rule rule : {Rule::Vote, Rule::Weighted})
            benchmark::RegisterBenchmark(((kind == KMode::FixedK ? "Scaling/fixedK/" : "Scaling/everyK/") +
                                          scaling[1].name + "/" + std::string(ruleRow(rule).word))
                                             .c_str(),
                                         engineRuleSearch, &scaling[1], kind, rule)
                ->ArgNames({"threads", "slotbits", "slots"})
                ->Args({1, 9, 1})
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1);
    // Half the full walk of 1000x20 on one core, as one of the 2 slots of two threads and as
    // 256 of 512 slots: the same masks, the same rate whatever the slots.
    benchmark::RegisterBenchmark(("Slots/fixedK/" + scaling[1].name).c_str(), engineSearch, &scaling[1],
                                 KMode::FixedK)
        ->ArgNames({"threads", "slotbits", "slots"})
        ->Args({1, 1, 1})
        ->Args({1, 9, 256})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
}

// The ranked search: a range of at most 2 of 100 attributes against one slot of the full
// walk of 20 (its per-mask rate), each with N = 1 and N = 100; and larger subsets, 5 or 6
// of the 20 (the units of attribute 1), whose distances take more terms. Then a near-full
// range on 1, 2 and 4 threads: 2^20 subsets of 200 objects and 32 attributes.
void registerRankedCases()
{
    static std::vector<DataSet> ranked;
    ranked.push_back(synthetic(1000, 100, 2, 10001));
    ranked.push_back(synthetic(1000, 20, 2, 2001));
    for (DataSet& d : ranked) {
        const bool range = d.ws->FAttrCount > 31;
        for (auto kind : {KMode::FixedK, KMode::EveryK}) {
            auto* b = benchmark::RegisterBenchmark(
                          ((kind == KMode::FixedK ? "Ranked/fixedK/" : "Ranked/everyK/") + d.name).c_str(),
                          rankedSearch, &d, kind)
                          ->ArgNames({"threads", "slotbits", "slots", "max", "top", "min"})
                          ->Args({1, range ? 0 : 9, range ? 0 : 1, range ? 2 : 0, 1, 0})
                          ->Args({1, range ? 0 : 9, range ? 0 : 1, range ? 2 : 0, 100, 0})
                          ->Unit(benchmark::kMillisecond)
                          ->UseRealTime()
                          ->MinTime(2.0);
            if (!range)
                b->Args({1, 0, 2, 6, 1, 5});
        }
    }
    static DataSet nearFull = synthetic(200, 32, 2, 3201);
    benchmark::RegisterBenchmark("Ranked/nearFullRange/200x32c2", nearFullRange, &nearFull)
        ->ArgNames({"threads", "top"})
        ->Args({1, 20})
        ->Args({2, 20})
        ->Args({4, 20})
        ->Args({4, 10000})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(3)
        ->ComputeStatistics("min", least);
}

#ifdef BREVOLD_BENCH_SEARCH
// The search window against the batch tool's engine run: the same plans, two threads.
void registerSubsetWindowCases(std::vector<DataSet>& sets)
{
    for (DataSet& d : sets) {
        if (d.name != "heart" && d.name != "1000x100c2")
            continue;
        const bool range = d.ws->FAttrCount > 31;
        using Case = void (*)(benchmark::State&, DataSet*, KMode);
        const std::pair<std::string, Case> cases[] = {{"SubsetWindow/batch/", rankedSearch},
                                                      {"SubsetWindow/window/", windowRankedSearch}};
        for (const auto& [name, fn] : cases)
            benchmark::RegisterBenchmark((name + d.name).c_str(), fn, &d, KMode::EveryK)
                ->ArgNames({"threads", "slotbits", "slots", "max", "top", "min"})
                ->Args({2, 1, 0, range ? 2 : 0, 20, 0})
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(3.0);
    }
}

// The window's search on heart and 270x13 (2^100 masks, or seconds per search, elsewhere):
// its evaluations on every instruction set this machine has, the one a search takes first,
// then the whole search with either K mode.
void registerWindowSearchCases(std::vector<DataSet>& sets)
{
    for (DataSet& d : sets) {
        if (d.name != "heart" && d.name != "270x13c2")
            continue;
        DataSet* p = &d;
        for (const std::string& isa : variants::runnable())
            benchmark::RegisterBenchmark(("SearchEvaluations/" + d.name + "/" + isa).c_str(),
                                         searchEvaluations, p, isa)
                ->ArgName("path")
                ->Arg(0)
                ->Arg(1)
                ->Arg(2)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(2);
        benchmark::RegisterBenchmark(("Search/fixedK/" + d.name).c_str(), subsetSearch, p,
                                     KMode::FixedK)
            ->ArgNames({"workers", "log", "busy"})
            ->ArgsProduct({{1, 2}, {0, 1}, {0}})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5);
        benchmark::RegisterBenchmark(("Search/everyK/" + d.name).c_str(), subsetSearch, p,
                                     KMode::EveryK)
            ->ArgNames({"workers", "log", "busy"})
            ->ArgsProduct({{1, 2}, {0}, {0}})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(2);
    }
}

// The search on a machine that other programs keep busy: as many spinning threads as
// cores. A fair share is about a third of the machine.
void registerContendedSearch(DataSet& heart)
{
    const int cores = int(std::thread::hardware_concurrency());
    benchmark::RegisterBenchmark("Search/fixedK/heart/contended", subsetSearch, &heart, KMode::FixedK)
        ->ArgNames({"workers", "log", "busy"})
        ->ArgsProduct({{1, 2}, {0}, {std::max(cores, 1)}})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
}

// Growth of the fixed-K search with attributes: 270 objects, 2 workers, "Loguj" off.
void registerSearchGrowthCases()
{
    static std::vector<DataSet> searchGrowth;
    for (int attrs : {8, 13, 16, 20})
        searchGrowth.push_back(synthetic(270, attrs, 2, std::uint32_t(900 + attrs)));
    for (DataSet& d : searchGrowth) {
        benchmark::RegisterBenchmark(("Growth/Search/fixedK/" + d.name).c_str(), subsetSearch, &d,
                                     KMode::FixedK)
            ->ArgNames({"workers", "log", "busy"})
            ->Args({2, 0, 0})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(d.ws->FAttrCount > 16 ? 1 : 5);
    }
}
#endif

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    registerProtocolCases();
    std::vector<DataSet>& sets = mainSets();
    registerEvaluationCases(sets);
    registerGrowthCases();
    if (DataSet* h = heartOf(sets))
        registerEngineCases(*h);
    registerScalingCases();
    registerRankedCases();
#ifdef BREVOLD_BENCH_SEARCH
    registerSubsetWindowCases(sets);
    // The workers hand over to this thread, which needs an application object for its events.
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    registerWindowSearchCases(sets);
    if (DataSet* h = heartOf(sets))
        registerContendedSearch(*h);
    registerSearchGrowthCases();
#endif

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
