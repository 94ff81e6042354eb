// Fold split, fold assembly, the fold summary, durations and the two cross-validation runs.
#include "classifier/evaluate.h"
#include "crossval/assembly.h"
#include "crossval/runs.h"
#include "crossval/steps.h"
#include "report/ktext.h"
#include "data/datafile.h"
#include "data/foldsplit.h"
#include "report/duration.h"
#include "report/progress.h"
#include "report/sweepcurves.h"
#include "testutil.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <set>

namespace brevold {
namespace {

// n raw objects whose first attribute is their own number, so folds can be traced back.
std::unique_ptr<Workspace> numberedObjects(int n, const Capacity& capacity = {})
{
    auto ws = std::make_unique<Workspace>(capacity);
    ws->FAttrCount = 2;
    // Objects count from 1, as do the places and folds read back below. The second attribute is
    // the negated number, so a copy that mixes up objects or columns shows. Odd numbers get label
    // 2 and even ones label 1.
    for (int o = 1; o <= n; ++o) {
        ws->FRawData(o, 1) = o;
        ws->FRawData(o, 2) = -o;
        ws->FRawLabels[o] = 1 + o % 2;
    }
    return ws;
}

TEST(FoldSplit, FoldsAreEqualDisjointAndCopiedWhole)
{
    // The size is n / folds rounded down and the remainder is dealt to no fold: 10 objects in 3
    // folds give 3 each and leave one out, and 5 objects in 6 folds give empty folds.
    const struct {
        int n, folds, size;
    } cases[] = {{10, 3, 3}, {1000, 2, 500}, {1000, 3, 333}, {5, 6, 0}, {7, 2, 3}};
    for (const auto& c : cases) {
        auto ws = numberedObjects(c.n);
        std::mt19937 rng(42);
        splitFolds(*ws, c.n, c.folds, rng);
        ASSERT_EQ(ws->FFoldSize, c.size) << c.n << "/" << c.folds;
        std::set<int> seen;
        for (int f = 1; f <= c.folds; ++f) {
            for (int p = 1; p <= c.size; ++p) {
                // The first attribute is the object's own number, so it tells which raw object
                // landed in this place. The other attribute and the label must then belong to the
                // same object.
                const int o = int(ws->FFoldData(p, 1, f));
                ASSERT_GE(o, 1);
                ASSERT_LE(o, c.n);
                EXPECT_EQ(ws->FFoldData(p, 2, f), -o);
                EXPECT_EQ(ws->FFoldLabels(p, f), 1 + o % 2);
                EXPECT_TRUE(seen.insert(o).second) << "object " << o << " dealt twice";
            }
        }
        // With duplicates ruled out above, this count shows that the folds together hold folds *
        // size different objects, 9 of the 10 in the first case.
        EXPECT_EQ(int(seen.size()), c.folds * c.size);
    }
}

// Past the equal-size folds every object is dealt, the first n mod folds folds a place larger
// (as scikit-learn's KFold sizes them); a workspace sized for the fold count holds the deal, and
// a k-fold step takes the other folds whole as its reference set.
TEST(FoldSplit, EvenDealPlacesEveryObjectInFoldsDifferingByAtMostOne)
{
    // The cases cover a single object per fold (7 in 7), an exact division (1000 in 100), a
    // remainder of one (101 in 100) and uneven folds with and without stratification.
    const struct {
        int n, folds;
        bool stratify;
    } cases[] = {{10, 7, false}, {10, 7, true},   {7, 7, false},     {1000, 100, false},
                 {1000, 100, true}, {999, 37, true}, {101, 100, false}, {20, 13, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " objects, " + std::to_string(c.folds) + " folds" +
                     (c.stratify ? ", stratified" : ""));
        auto ws = numberedObjects(c.n, capacityFor(c.n, 2, 2, c.folds));
        std::mt19937 rng(5);
        const FoldSplit split = splitForRun(*ws, c.n, c.folds, c.stratify, rng);
        ASSERT_EQ(int(split.size()), c.folds);
        // Individual fold sizes are kept only when the folds differ. An exact division leaves
        // foldSizes empty, and FFoldSize alone then describes each fold.
        const bool equal = c.n % c.folds == 0;
        EXPECT_EQ(ws->foldSizes.empty(), equal);
        // FFoldSize is the largest fold, n / folds rounded up: 10 objects in 7 folds give (10 + 6)
        // / 7 = 2.
        EXPECT_EQ(ws->FFoldSize, (c.n + c.folds - 1) / c.folds);
        std::set<int> seen;
        // Three rows, so that labels 1 and 2 index directly; row 0 stays unused. The columns are
        // folds counted from 0.
        std::vector<std::vector<int>> classCounts(3, std::vector<int>(std::size_t(c.folds), 0));
        for (int f = 1; f <= c.folds; ++f) {
            // For 10 objects in 7 folds the remainder is 3, so folds 1 to 3 hold two objects and
            // folds 4 to 7 hold one: 6 + 4 = 10.
            const int size = c.n / c.folds + (f <= c.n % c.folds ? 1 : 0);
            ASSERT_EQ(int(split[std::size_t(f - 1)].size()), size) << "fold " << f;
            ASSERT_EQ(ws->placesOf(f), size) << "fold " << f;
            for (int p = 1; p <= size; ++p) {
                // The returned split counts folds and places from 0 and the workspace from 1. Both
                // must name the same object at the same place.
                const int o = split[std::size_t(f - 1)][std::size_t(p - 1)];
                EXPECT_EQ(ws->FFoldData(p, 1, f), o);
                EXPECT_EQ(ws->FFoldData(p, 2, f), -o);
                EXPECT_EQ(ws->FFoldLabels(p, f), 1 + o % 2);
                EXPECT_TRUE(seen.insert(o).second) << "object " << o << " dealt twice";
                ++classCounts[std::size_t(1 + o % 2)][std::size_t(f - 1)];
            }
        }
        EXPECT_EQ(int(seen.size()), c.n);
        EXPECT_EQ(ws->placedObjects(c.folds), c.n);
        // Stratified deals must also spread each class evenly: its counts in any two folds differ
        // by at most one. Plain deals promise this only for the fold totals.
        if (c.stratify)
            for (int cls = 1; cls <= 2; ++cls) {
                const auto& counts = classCounts[std::size_t(cls)];
                EXPECT_LE(*std::max_element(counts.begin(), counts.end()) -
                              *std::min_element(counts.begin(), counts.end()),
                          1)
                    << "class " << cls;
            }
        Evaluation how;
        how.protocol = Protocol::KFold;
        // The step gets a workspace of its own with the same capacity, so assembling it leaves the
        // dealt folds in ws untouched for the next step.
        auto step = makeWorkspace(ws->capacity());
        // The first and the last fold are the two ends: with uneven sizes the first is a larger
        // fold and the last a smaller one.
        for (int f : {1, c.folds}) {
            assembleStep(*ws, f, c.folds, how, *step);
            ASSERT_EQ(step->FQueryCount, ws->placesOf(f));
            // In a k-fold step the tested fold is the query set and all other objects are the
            // reference, the reverse of what AssembleFold builds further down.
            ASSERT_EQ(step->FFoldSize, c.n - ws->placesOf(f));
            EXPECT_EQ(step->FQueryData(1, 1), split[std::size_t(f - 1)].front());
            // The reference set ends with the last object of the highest fold not under test. That
            // is fold `folds`, or the one before it when `folds` itself is tested, hence index
            // folds - 2 in the split.
            EXPECT_EQ(step->FRefData(step->FFoldSize, 1), split[std::size_t(f == c.folds ? c.folds - 2 : c.folds - 1)].back());
        }
        // The workspace takes a design-size deal after it, as a nested run's outer folds.
        EXPECT_NO_THROW(splitFolds(*ws, c.n, 2, rng));
        // Half the objects per fold, rounded down (999 gives 499). The sizes left by the uneven
        // deal must be gone, or placesOf would still follow them.
        EXPECT_EQ(ws->FFoldSize, c.n / 2);
        EXPECT_TRUE(ws->foldSizes.empty());
    }
}

// Up to six folds a run keeps the equal-size deals, draw for draw.
TEST(FoldSplit, RunsDealOfUpToSixFoldsIsTheEqualSizeOne)
{
    auto ws = numberedObjects(50);
    for (int folds = 2; folds <= 6; ++folds)
        for (bool stratify : {false, true}) {
            // Two generators with the same seed: the deals agree only if both functions draw the
            // same numbers in the same order.
            std::mt19937 a(9), b(9);
            const FoldSplit run = splitForRun(*ws, 50, folds, stratify, a);
            EXPECT_EQ(run, stratify ? splitStratified(*ws, 50, folds, b) : splitFolds(*ws, 50, folds, b));
        }
}

TEST(FoldSplit, SeedRepeatsTheSplitAndOtherSeedsDiffer)
{
    // Returns all 100 object numbers in fold and place order, so comparing two vectors compares
    // both membership and order. Each call has a fresh workspace and generator, which leaves the
    // seed as the only difference.
    auto deal = [](std::uint32_t seed) {
        auto ws = numberedObjects(100);
        std::mt19937 rng(seed);
        splitFolds(*ws, 100, 4, rng);
        std::vector<int> order;
        for (int f = 1; f <= 4; ++f)
            for (int p = 1; p <= 25; ++p)
                order.push_back(int(ws->FFoldData(p, 1, f)));
        return order;
    };
    EXPECT_EQ(deal(5), deal(5));
    EXPECT_NE(deal(5), deal(6));
}

TEST(FoldAssembly, ReferenceIsTheFoldAndQueryTheOthersInOrder)
{
    auto ws = numberedObjects(30);
    std::mt19937 rng(9);
    splitFolds(*ws, 30, 3, rng);
    for (int f = 1; f <= 3; ++f) {
        AssembleFold(*ws, f, 3);
        // 30 objects in 3 folds are 10 each: one fold is the reference and the other two give 20
        // queries.
        ASSERT_EQ(ws->FQueryCount, 20);
        for (int i = 1; i <= 10; ++i) {
            EXPECT_EQ(ws->FRefData(i, 1), ws->FFoldData(i, 1, f));
            EXPECT_EQ(ws->FRefLabels[i], ws->FFoldLabels(i, f));
        }
        // q runs on across the folds, skipping f. For f = 2, queries 1 to 10 come from fold 1 and
        // 11 to 20 from fold 3.
        int q = 0;
        for (int g = 1; g <= 3; ++g) {
            if (g == f)
                continue;
            for (int i = 1; i <= 10; ++i) {
                ++q;
                EXPECT_EQ(ws->FQueryData(q, 1), ws->FFoldData(i, 1, g)) << "fold " << f << " query " << q;
                EXPECT_EQ(ws->FQueryData(q, 2), ws->FFoldData(i, 2, g));
                EXPECT_EQ(ws->FQueryLabels[q], ws->FFoldLabels(i, g));
            }
        }
    }
}

TEST(FoldAssembly, FewerObjectsThanFoldsGivesEmptySets)
{
    auto ws = numberedObjects(5);
    std::mt19937 rng(1);
    // 5 / 6 rounds down to 0 places per fold, and assembling such a fold must give two empty sets
    // rather than fail.
    splitFolds(*ws, 5, 6, rng);
    AssembleFold(*ws, 3, 6);
    EXPECT_EQ(ws->FFoldSize, 0);
    EXPECT_EQ(ws->FQueryCount, 0);
}

TEST(FoldSummary, BestFoldMeanAndExactLines)
{
    // The third fold of the second case ties with the second at 0.80, and the earlier one is
    // named. With all accuracies zero the best is still fold 1. The mean covers all folds: 2.35 /
    // 3 = 0.7833.
    struct Case {
        std::vector<double> acc;
        std::string best;
        std::string mean;
    } cases[] = {
        {{0.80, 0.82}, "Fold: 2      S=1101  K=5   ACC=0.8200", "ACC sr.=0.8100"},
        {{0.75, 0.80, 0.80}, "Fold: 2      S=1101  K=5   ACC=0.8000", "ACC sr.=0.7833"},
        {{0, 0, 0, 0}, "Fold: 1      S=1101  K=5   ACC=0.0000", "ACC sr.=0.0000"},
        {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, "Fold: 6      S=1101  K=5   ACC=0.6000", "ACC sr.=0.3500"},
    };
    for (const Case& c : cases) {
        FoldResultList list;
        list.AddFoldResult("stale", 9, 0.99); // clearing starts again at entry 1
        list.ClearFoldResults();
        for (double a : c.acc)
            list.AddFoldResult("1101", 5, a);
        test::VectorSink sink;
        const int n = int(c.acc.size());
        Report report(sink, '.');
        list.PrintFoldSummary(n, report);
        // One rule line, n fold lines, a rule, the best fold, a rule and the mean: n + 5 lines,
        // which fixes the indices used below.
        ASSERT_EQ(int(sink.lines.size()), n + 5);
        const std::string plus(56, '+');
        EXPECT_EQ(sink.lines[0], plus);
        EXPECT_EQ(sink.lines[std::size_t(n + 1)], plus);
        EXPECT_EQ(sink.lines[std::size_t(n + 2)], c.best);
        EXPECT_EQ(sink.lines[std::size_t(n + 3)], plus);
        EXPECT_EQ(sink.lines[std::size_t(n + 4)], c.mean);
        EXPECT_EQ(sink.lines[1], "Fold: 1      S=1101  K=5   ACC=" + formatAcc(c.acc[0], '.'));
    }
}

TEST(Duration, PolishFormsAndSeparator)
{
    // Minutes appear once an hour is shown, even when they are 0. 3725.5 s splits into 3600 + 120
    // + 5.5. The last case rounds only after the split, so 59.999 s reads 60.00 s. and does not
    // carry into a minute.
    const struct {
        double seconds;
        char sep;
        const char* text;
    } cases[] = {
        {0, '.', "0.00 s."},
        {0, ',', "0,00 s."},
        {61, '.', "1 min. 1.00 s."},
        {3600, '.', "1 godz. 0 min. 0.00 s."},
        {3725.5, ',', "1 godz. 2 min. 5,50 s."},
        {59.999, '.', "60.00 s."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDuration(c.seconds / 86400.0, c.sep), c.text) << c.seconds;
}

TEST(KBox, TextBecomesAClampedK)
{
    // Text that is no whole number becomes 5, and the result is then held between 1 and
    // `smallest`, so empty text with a smallest class of 3 gives 3. 2147483647 still fits an int
    // and is clamped to 12, while 2147483648 does not fit and counts as unreadable, giving 5.
    const struct {
        const char* text;
        int smallest, K;
    } cases[] = {
        {"", 120, 5}, {"", 3, 3}, {"0", 120, 1}, {"999", 120, 120}, {"7", 120, 7}, {"+7", 120, 7},
        {"-3", 120, 1}, {" 5", 120, 5}, {"5 ", 120, 5}, {"abc", 120, 5}, {"2147483647", 12, 12},
        {"2147483648", 120, 5}, {"1.5", 120, 5}, {"+", 120, 5}, {"++3", 120, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normaliseK(c.text, c.smallest), c.K) << '"' << c.text << '"';
}

// A clock that advances one second per reading, and a stop at a chosen fold and K.
class ScriptedObserver : public RunObserver {
public:
    // Times are in days, hence the division. The clock moves on before it answers, so elapsed time
    // in a report counts the readings since its start.
    double now() override { return (t_ += 1.0) / 86400.0; }
    void beforeK(int f, int K) override
    {
        // Recorded before the stop is set, so the K during which the stop arrives is itself in
        // `seen`.
        seen.emplace_back(f, K);
        if (f == stopFold && K == stopK)
            stop = true; // as if the click arrived in the pump before this K
    }
    bool logEachK() override { return log; }
    // Once set, the stop stays set for the rest of the run, so later folds see it too.
    bool stopRequested() override { return stop; }
    void accuracyOfK(int f, int K, double acc) override { curves.add(f, K, acc); }

    SweepCurves curves;
    bool log = true;
    // Folds count from 1, so the default of 0 matches none and the run goes to its end.
    int stopFold = 0, stopK = 0;
    bool stop = false;
    std::vector<std::pair<int, int>> seen;

private:
    double t_ = 0;
};

class RunsOnRealData : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string path = test::realData("heart_disease.tab");
        // A missing data file fails the test here; a fatal failure in SetUp also keeps the test
        // body from running on an empty workspace.
        ASSERT_FALSE(path.empty()) << "no heart_disease.tab";
        ws = std::make_unique<Workspace>();
        // The fixed seed gives each test the same folds, so accuracies recomputed in a test can be
        // compared exactly with those of the run.
        std::mt19937 rng(2024);
        ASSERT_TRUE(loadDataFile(*ws, path, folds, rng).ok());
        settings.folds = folds;
        // One character per attribute, all 13 switched on.
        settings.mask = std::string(13, '1');
    }
    int folds = 3;
    std::unique_ptr<Workspace> ws;
    RunSettings settings;
    FoldResultList results;
};

TEST_F(RunsOnRealData, FixedKReportLayout)
{
    test::VectorSink sink;
    Report report(sink, ',');
    ScriptedObserver obs;
    runFixedK(*ws, results, settings, 5, report, obs);
    // One opening line, 12 lines per fold and the summary of folds + 5 lines: 1 + 36 + 3 + 5 = 45
    // for three folds.
    ASSERT_EQ(int(sink.lines.size()), 1 + folds * 12 + folds + 5);
    EXPECT_EQ(sink.lines[0], "Liczba obiektów w bazie widzy: 90");
    EXPECT_EQ(sink.lines[2], std::string(51, '-'));
    EXPECT_EQ(sink.lines[3], "Fold 1:");
    EXPECT_EQ(sink.lines[5], "Liczba obiektów przetworzonych: 180");
    EXPECT_EQ(sink.lines[10], "Atrybuty=1111111111111");
    EXPECT_EQ(sink.lines[8], "Total coverage=1,0000");
    EXPECT_EQ(sink.lines[12], "Czas pracy: 1,00 s."); // cumulative from the run's start
    EXPECT_EQ(sink.lines[24], "Czas pracy: 2,00 s.");
    EXPECT_EQ(sink.lines.back().rfind("ACC sr.=", 0), 0u);
    for (int f = 1; f <= folds; ++f) {
        // Fold blocks start at index 1 and are 12 lines long, so the accuracy lines stand at 7, 19
        // and 31.
        EXPECT_EQ(results.entry(f).K, 5);
        EXPECT_EQ(sink.lines[std::size_t(7 + 12 * (f - 1))], "Total accuracy=" + formatAcc(results.entry(f).ACC, ','));
    }
    // The last fold stays assembled for a later search.
    EXPECT_EQ(ws->FQueryCount, 180);
    EXPECT_EQ(ws->FRefData(1, 1), ws->FFoldData(1, 1, folds));
}

TEST_F(RunsOnRealData, SweepReportsBestKPerFold)
{
    test::VectorSink sink;
    Report report(sink, '.');
    ScriptedObserver obs;
    runKSweep(*ws, results, settings, report, obs);
    // The sweep tries K from 1 to the size of the smallest class, so S is also the number of K
    // lines per fold.
    const int S = ws->FSmallestClass;
    ASSERT_EQ(int(sink.lines.size()), 1 + folds * (6 + S) + folds + 5 + 2);
    EXPECT_EQ(int(obs.seen.size()), folds * S);
    for (int f = 1; f <= folds; ++f) {
        // The run leaves only its last fold assembled, so each fold is assembled again before its
        // accuracies are recomputed.
        AssembleFold(*ws, f, folds);
        double best = 0;
        int bestK = 1;
        for (int K = 1; K <= S; ++K) {
            const double acc = EvaluateAccuracy(*ws, CartesianDistance, K, settings.mask);
            // Only a strictly better accuracy replaces the best, so a tie keeps the smaller K, and
            // a fold with nothing but zeros reports K = 1.
            if (acc > best)
                best = acc, bestK = K;
        }
        EXPECT_EQ(results.entry(f).K, bestK) << "fold " << f;
        EXPECT_EQ(results.entry(f).ACC, best) << "fold " << f;
        const std::size_t base = std::size_t(1 + (f - 1) * (6 + S));
        // The 21 characters skipped are the prefix itself and the rest is taken from the same
        // line, so this checks the line's place and prefix but not its number.
        EXPECT_EQ(sink.lines[base + 3], "K=1   Total accuracy=" + sink.lines[base + 3].substr(21));
        // The K lines fill base + 3 to base + 2 + S. One more line follows, and the fold's best
        // comes after it.
        EXPECT_EQ(sink.lines[base + 3 + std::size_t(S) + 1], "Fold: " + std::to_string(f) + "    S=1111111111111    K=" +
                                                               std::to_string(bestK) + "   Total accuracy=" +
                                                               formatAcc(best, '.'));
    }
    EXPECT_EQ(sink.lines.back().rfind("Czas pracy: ", 0), 0u);
}

TEST_F(RunsOnRealData, SweepWithoutLoggingHasSixLinesPerFold)
{
    test::VectorSink sink;
    ScriptedObserver obs;
    obs.log = false;
    Report report(sink, '.');
    runKSweep(*ws, results, settings, report, obs);
    // Without K lines each fold keeps its 6 other lines; the summary and the two closing lines are
    // unchanged.
    EXPECT_EQ(int(sink.lines.size()), 1 + folds * 6 + folds + 5 + 2);
}

TEST_F(RunsOnRealData, StopFinishesTheKThenLaterFoldsTryOnlyKOne)
{
    test::VectorSink sink;
    ScriptedObserver obs;
    obs.stopFold = 1;
    obs.stopK = 10;
    Report report(sink, '.');
    runKSweep(*ws, results, settings, report, obs);
    // The stop arrives just before K = 10 of fold 1 is evaluated. That K is still finished, and
    // folds 2 and 3 each try K = 1 so that every fold has a result.
    const std::vector<std::pair<int, int>> expected = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6},
                                                       {1, 7}, {1, 8}, {1, 9}, {1, 10}, {2, 1}, {3, 1}};
    EXPECT_EQ(obs.seen, expected);
    // Fold 1 logs 10 K lines and the other two one each: 1 + 16 + 14 + 3 + 5 + 2 = 41 lines.
    ASSERT_EQ(int(sink.lines.size()), 1 + (6 + 10) + 2 * (6 + 1) + folds + 5 + 2);
    EXPECT_EQ(results.entry(2).K, 1);
    EXPECT_EQ(results.entry(3).K, 1);
    EXPECT_LE(results.entry(1).K, 10);
}

// The curves a sweep hands its observer hold every K it reached, logged or not, and the
// fold's best is the one the report names.
TEST_F(RunsOnRealData, SweepCurvesHoldEveryAccuracyTheSweepReached)
{
    struct Case {
        const char* name;
        bool log;
        int stopFold, stopK;
    } cases[] = {{"finished", true, 0, 0}, {"without K lines", false, 0, 0}, {"stopped in fold 2", true, 2, 7}};
    for (const Case& c : cases) {
        test::VectorSink sink;
        Report report(sink, '.');
        ScriptedObserver obs;
        obs.log = c.log;
        obs.stopFold = c.stopFold;
        obs.stopK = c.stopK;
        runKSweep(*ws, results, settings, report, obs);
        const SweepCurves& curves = obs.curves;
        ASSERT_EQ(curves.foldCount(), folds) << c.name;
        for (int f = 1; f <= folds; ++f) {
            // Folds before the stop reach the full range, the stopped fold ends at stopK and later
            // folds reach 1. A stop at fold 2, K = 7 gives S, 7 and 1.
            const int reached = c.stopFold == 0 ? ws->FSmallestClass : f < c.stopFold ? ws->FSmallestClass
                                                                   : f == c.stopFold  ? c.stopK
                                                                                      : 1;
            ASSERT_EQ(int(curves.fold(f).size()), reached) << c.name << " fold " << f;
            AssembleFold(*ws, f, folds);
            for (int K = 1; K <= reached; K += 13)
                EXPECT_EQ(curves.fold(f)[std::size_t(K - 1)], EvaluateAccuracy(*ws, CartesianDistance, K, settings.mask))
                    << c.name << " fold " << f << " K " << K;
            EXPECT_EQ(curves.bestK(f), results.entry(f).K) << c.name << " fold " << f;
        }
        // The common K is the largest that all folds reached. A stop in fold 2 leaves fold 3 with
        // K = 1 only, which pulls it down to 1.
        EXPECT_EQ(curves.commonK(), c.stopFold == 0 ? ws->FSmallestClass : 1) << c.name;
    }
}

TEST(SweepCurves, TableReadsBackAsTheSameNumbers)
{
    SweepCurves curves;
    // Fractions such as 2/3 have no short decimal form, so they come back equal only if the table
    // writes enough digits. Fold 2 gets one value fewer, which leaves K = 3 incomplete.
    const double a[] = {0.1, 2.0 / 3.0, 0.7037037037037037};
    const double b[] = {0.25, 1.0 / 3.0};
    for (int K = 1; K <= 3; ++K)
        curves.add(1, K, a[K - 1]);
    for (int K = 1; K <= 2; ++K)
        curves.add(2, K, b[K - 1]);
    const std::string table = curves.table(NumberFormat(','));
    std::istringstream in(table);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "K\tFold 1\tFold 2\tŚrednia\tMinimum\tMaksimum");
    std::vector<std::vector<std::string>> rows;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::size_t start = 0;
        // Adjacent tabs give empty cells instead of being merged, and the text after the last tab
        // is added below the loop. This is how the row for K = 3 still has six cells.
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            cells.push_back(line.substr(start, tab - start));
        cells.push_back(line.substr(start));
        rows.push_back(cells);
    }
    ASSERT_EQ(rows.size(), 3u);
    const auto number = [](std::string cell) {
        // std::stod reads the decimal point of the current C locale, a dot by default, so the
        // table's comma is replaced first.
        std::replace(cell.begin(), cell.end(), ',', '.');
        return std::stod(cell);
    };
    for (int K = 1; K <= 2; ++K) {
        const auto& r = rows[std::size_t(K - 1)];
        ASSERT_EQ(r.size(), 6u);
        EXPECT_EQ(r[0], std::to_string(K));
        // Exact comparison on purpose: the written text must read back as the very same double, as
        // must the mean, minimum and maximum below.
        EXPECT_EQ(number(r[1]), a[K - 1]);
        EXPECT_EQ(number(r[2]), b[K - 1]);
        EXPECT_EQ(number(r[3]), (a[K - 1] + b[K - 1]) / 2.0);
        EXPECT_EQ(number(r[4]), std::min(a[K - 1], b[K - 1]));
        EXPECT_EQ(number(r[5]), std::max(a[K - 1], b[K - 1]));
    }
    // K = 3 only fold 1 reached: no mean, minimum or maximum.
    EXPECT_EQ(rows[2], (std::vector<std::string>{"3", "0,7037037037037037", "", "", "", ""}));
}

TEST(Progress, EstimateEveryStepAndItsText)
{
    // An estimate is due only when `done` is a multiple of `step`, and never at 0. The total
    // scales the elapsed time by total / done: 3 hours for 25 of 100 gives 12 hours, 9 of them
    // left. In the seconds case 0.0001 day is 8.64 s, times 3 is 25.92 s.
    struct Case {
        const char* name;
        int step, done, total;
        double start, now;   // days
        const char* text;    // nullptr: the status bar is left as it is
    } cases[] = {
        {"nothing done", 80, 0, 1000, 0.0, 0.1, nullptr},
        {"between steps", 80, 79, 1000, 0.0, 0.1, nullptr},
        {"a quarter after three hours", 25, 25, 100, 0.0, 0.125,
         "Czas pracy: 3 godz. 0 min. 0,00 s. Koniec: E  Czas pracy: 12 godz. 0 min. 0,00 s.  "
         "Pozostało: 9 godz. 0 min. 0,00 s."},
        {"seconds only", 1, 1, 3, 10.0, 10.0001,
         "Czas pracy: 8,64 s. Koniec: E  Czas pracy: 25,92 s.  Pozostało: 17,28 s."},
        {"all done", 5, 40, 40, 2.0, 2.25,
         "Czas pracy: 6 godz. 0 min. 0,00 s. Koniec: E  Czas pracy: 6 godz. 0 min. 0,00 s.  Pozostało: 0,00 s."},
    };
    for (const Case& c : cases) {
        const auto e = estimateProgress(c.step, c.done, c.total, c.start, c.now);
        ASSERT_EQ(e.has_value(), c.text != nullptr) << c.name;
        if (e) {
            EXPECT_EQ(progressText(*e, "E", NumberFormat(',')), c.text) << c.name;
        }
    }
    const auto quarter = estimateProgress(25, 25, 100, 0.0, 0.125);
    // These fractions of a day are exact in binary, so plain equality holds: 0.125 * 4 = 0.5, less
    // 0.125 is 0.375.
    EXPECT_EQ(quarter->end, 0.5);
    EXPECT_EQ(quarter->remaining, 0.375);
}

TEST(Runs, EmptyFoldsReportNothingProcessed)
{
    auto ws = std::make_unique<Workspace>();
    ws->FAttrCount = 1;
    for (int o = 1; o <= 5; ++o) {
        ws->FRawData(o, 1) = o;
        ws->FRawLabels[o] = 1;
    }
    // The class figures are set by hand, since the objects are written straight into the workspace
    // and no data file is loaded.
    ws->FClassCount = 1;
    ws->FSmallestClass = ws->FLargestClass = 5;
    std::mt19937 rng(1);
    splitFolds(*ws, 5, 6, rng); // no places: every set is empty
    RunSettings settings;
    settings.folds = 6;
    settings.mask = "1";
    FoldResultList results;
    test::VectorSink sink;
    Report report(sink, ',');
    // The plain base observer is enough for a run; nothing has to be overridden.
    RunObserver observer;
    runFixedK(*ws, results, settings, 3, report, observer);
    const std::vector<std::string> evaluation = {"", "Liczba obiektów przetworzonych: 0", "",
                                                 "Total accuracy=0,0000", "Total coverage=1,0000"};
    // The range taken below ends at begin() + 9, so fewer lines would put it past the end of the
    // vector.
    ASSERT_GE(sink.lines.size(), 9u);
    // Index 3 holds the heading of fold 1, so these are the five lines after it. With no queries
    // the accuracy is reported as zero while the coverage stays 1.
    EXPECT_EQ(std::vector<std::string>(sink.lines.begin() + 4, sink.lines.begin() + 9), evaluation);
    EXPECT_EQ(sink.lines.back(), "ACC sr.=0,0000");
}

} // namespace
} // namespace brevold
