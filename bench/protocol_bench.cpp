// The evaluations other tools offer, as whole runs: the vote rule with the usual k-fold and
// leave-one-out, scaled and not, on a set shaped like bench/sklearn_peer.py's (1000 x 100,
// classes of 100, 450 and 450, attribute ranges far apart). Items are pair-attributes.
#include "protocol_bench.h"

#include "crossval/foldresults.h"
#include "crossval/runs.h"
#include "data/datafile.h"
#include "data/foldsplit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace brevold {
namespace {

constexpr int kObjects = 1000;
constexpr int kAttrs = 100;

class NullSink : public LineSink {
public:
    // Passing the pointer to DoNotOptimize keeps the compiler from dropping the work of building
    // the line.
    void LogLine(const std::string& s) override { benchmark::DoNotOptimize(s.data()); }
};

class NoLogObserver : public RunObserver {
public:
    bool logEachK() override { return false; }
};

// One fixed-seed generator feeds the shuffle, centres, scales, noise and fold split in turn, so
// reordering the draws changes the data. The split draws last, so every fold count gets the same
// objects.
std::unique_ptr<Workspace> peerShaped(int folds)
{
    auto ws = makeWorkspace();
    std::mt19937 rng(2024);
    std::vector<int> labels(kObjects);
    // Indices 0..99 get class 1, 100..549 class 2 and 550..999 class 3; the shuffle then removes
    // that order.
    for (int i = 0; i < kObjects; ++i)
        labels[std::size_t(i)] = i < 100 ? 1 : i < 550 ? 2 : 3;
    std::shuffle(labels.begin(), labels.end(), rng);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> range(0.5, 200.0);
    // Classes count from 1 and index the rows directly, so row 0 stays unused: class 3, attribute
    // 100 reads 3 * 100 + 99 = 399, the last element.
    std::vector<double> centre(std::size_t(4 * kAttrs));
    std::vector<double> scale(std::size_t(kAttrs), 0.0);
    for (double& c : centre)
        c = normal(rng);
    for (double& s : scale)
        s = range(rng);
    ws->FAttrCount = kAttrs;
    for (int i = 1; i <= kObjects; ++i) {
        const int c = labels[std::size_t(i - 1)];
        for (int a = 1; a <= kAttrs; ++a)
            ws->FRawData(i, a) = (centre[std::size_t(c * kAttrs + a - 1)] + 2.0 * normal(rng)) * scale[std::size_t(a - 1)];
        ws->FRawLabels[i] = c;
    }
    countClasses(*ws, kObjects);
    splitFolds(*ws, kObjects, folds, rng);
    return ws;
}

// Args: protocol (0 reference fold, 1 k-fold, 2 leave-one-out), rule (0 sum, 1 vote,
// 2 weighted), scaling (0 none, 1 min-max, 2 z-score), sweep (0 K = 5, 1 every K), folds.
void protocolRun(benchmark::State& state)
{
    const int folds = int(state.range(4));
    // The set outlives the call because the library may enter this function several times per
    // case. It is rebuilt only when the fold count differs from the last one dealt; 0 forces the
    // first build.
    static std::unique_ptr<Workspace> ws;
    static int dealt = 0;
    if (dealt != folds) {
        ws = peerShaped(folds);
        dealt = folds;
    }
    RunSettings settings;
    settings.folds = folds;
    settings.mask.assign(kAttrs, '1');
    // The casts rely on the enumerators' numeric order matching the argument codes listed above.
    settings.evaluation.protocol = Protocol(state.range(0));
    settings.evaluation.rule = Rule(state.range(1));
    settings.evaluation.scaling = Scaling(state.range(2));
    settings.evaluation.objects = kObjects;
    const bool sweep = state.range(3) != 0;
    FoldResultList results;
    NullSink sink;
    Report report(sink, '.');
    NoLogObserver observer;
    for (auto _ : state) {
        if (sweep)
            runKSweep(*ws, results, settings, report, observer);
        else
            runFixedK(*ws, results, settings, 5, report, observer);
    }
    const double place = ws->FFoldSize;
    double pairs;
    if (settings.evaluation.protocol == Protocol::LeaveOneOut)
        pairs = double(kObjects) * (kObjects - 1);
    else
        pairs = folds * place * (folds - 1) * place; // either way round
    state.SetItemsProcessed(std::int64_t(double(state.iterations()) * pairs * kAttrs));
}

} // namespace

void registerProtocolCases()
{
    // Cases may share a name, since the library appends the argument values to it.
    const auto add = [](const char* name, std::vector<std::int64_t> args) {
        benchmark::RegisterBenchmark(name, protocolRun)
            ->ArgNames({"protocol", "rule", "scale", "sweep", "folds"})
            ->Args(args)
            ->Unit(benchmark::kMillisecond);
    };
    for (std::int64_t scale : {0, 1, 2})
        add("Protocol/kfold/vote", {1, 1, scale, 0, 10});
    add("Protocol/kfold/weighted", {1, 2, 0, 0, 10});
    add("Protocol/kfold/vote/sweep", {1, 1, 0, 1, 10});
    add("Protocol/loo/vote", {2, 1, 0, 0, 10});
    add("Protocol/loo/sum", {2, 0, 0, 0, 10});
    // Five folds differ from the ten above, so placing these cases last costs just one more
    // rebuild of the cached set.
    for (std::int64_t scale : {0, 2})
        add("Protocol/referencefold/sum", {0, 0, scale, 0, 5});
}

} // namespace brevold
