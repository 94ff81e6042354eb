// A mask checked with every fold in turn as the reference set, against the literal evaluation.
#include "classifier/evaluate.h"
#include "crossval/assembly.h"
#include "crossval/foldcheck.h"
#include "crossval/scaling.h"
#include "data/datafile.h"
#include "testutil.h"

#include <memory>
#include <random>

namespace brevold {
namespace {

// The check written out: each fold assembled, EvaluateAccuracy with K, or with every K keeping
// the first strictly better from K = 1.
FoldCheck literalCheck(Workspace& ws, int folds, Measure measure, const std::string& mask, int K, Scaling scaling)
{
    FoldCheck c;
    double sum = 0.0;
    for (int f = 1; f <= folds; ++f) {
        AssembleFold(ws, f, folds);
        scaleAssembled(ws, scaling);
        int bestK = K > 0 ? K : 1;
        double best = EvaluateAccuracy(ws, distanceFn(measure), bestK, mask);
        for (int k = 2; K == 0 && k <= ws.FSmallestClass; ++k) {
            const double acc = EvaluateAccuracy(ws, distanceFn(measure), k, mask);
            if (acc > best) {
                best = acc;
                bestK = k;
            }
        }
        c.K.push_back(bestK);
        c.accuracy.push_back(best);
        sum += best;
    }
    c.mean = sum / folds;
    return c;
}

TEST(FoldCheck, EveryFoldAsReferenceEqualsTheLiteralEvaluationAndLeavesTheFold)
{
    const std::string path = test::realData("heart_disease.tab");
    ASSERT_FALSE(path.empty()) << "no heart_disease.tab";
    const struct {
        int folds;
        Measure measure;
        const char* mask;
        int K; // 0: every K
        int leave;
        Scaling scaling = Scaling::None;
    } cases[] = {
        {3, Measure::Cartesian, "0010011001111", 5, 3},
        {3, Measure::City, "0100000011001", 0, 3},
        {2, Measure::Cartesian, "1000000000000", 0, 1}, // one attribute: many ties between K
        {4, Measure::City, "0000000000000", 3, 2}, // no attribute: every distance 0
        // Each step scaled by its own reference set, as the scaled runs and search are.
        {3, Measure::Cartesian, "0010011001111", 5, 3, Scaling::ZScore},
        {2, Measure::City, "1100000011001", 0, 2, Scaling::MinMax},
    };
    for (const auto& c : cases) {
        auto ws = std::make_unique<Workspace>();
        std::mt19937 rng(77);
        ASSERT_TRUE(loadDataFile(*ws, path, c.folds, rng).ok());
        FastFoldEvaluator evaluator;
        const FoldCheck got = checkOnEveryFold(*ws, c.folds, {c.measure, Rule::Sum, c.scaling}, c.mask, c.K, c.leave, evaluator);
        EXPECT_EQ(ws->FQueryCount, (c.folds - 1) * ws->FFoldSize) << c.mask;
        auto left = std::make_unique<Workspace>(*ws);
        AssembleFold(*left, c.leave, c.folds);
        scaleAssembled(*left, c.scaling);
        EXPECT_EQ(ws->FRefData(2, 4), left->FRefData(2, 4)) << c.mask;
        EXPECT_EQ(ws->FQueryData(3, 5), left->FQueryData(3, 5)) << c.mask;
        const FoldCheck want = literalCheck(*ws, c.folds, c.measure, c.mask, c.K, c.scaling);
        EXPECT_EQ(got.K, want.K) << c.mask;
        EXPECT_EQ(got.accuracy, want.accuracy) << c.mask; // bit for bit
        EXPECT_EQ(got.mean, want.mean) << c.mask;
    }
}

} // namespace
} // namespace brevold
