// The search with the vote and weighted rules: the best, the N best and the best of each size,
// over the full walk and a size range, against a plain loop over the literal rule of every
// subset; the same for every thread count; checkpoints of another rule refused; the mask
// evaluator strategies score with, against the same literal rule.
#include "classifier/rules.h"
#include "search/checkpoint.h"
#include "search/maskevaluator.h"
#include "search/slotrunner.h"
#include "searchfixture.h"
#include "testutil.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>

namespace brevold {
namespace {

std::unique_ptr<Workspace> synthetic(int attrs, int refs, int queries, int seed)
{
    return test::tiedSets(attrs, refs, queries, seed, 3, 4);
}

// The result of every subset in the plan's range, each from evaluateByRule (with every K, the
// subset once at its best K, the lower on ties), sorted in the tie order written out: accuracy
// descending, the slot's number, the rest as a number (its last attribute the most
// significant), K.
std::vector<RankedMask> literalRanking(const Workspace& ws, const SearchPlan& plan, int bits)
{
    std::vector<RankedMask> all;
    const int n = ws.FAttrCount;
    for (std::uint32_t c = 0; c < (1u << n); ++c) {
        const std::string mask = searchMask("", c, n);
        const int size = int(std::count(mask.begin(), mask.end(), '1'));
        if (size < plan.subsets.minAttrs || size > plan.subsets.largest(n))
            continue;
        const int lo = plan.kMode == KMode::FixedK ? plan.K : 1;
        const int hi = plan.kMode == KMode::FixedK ? plan.K : ws.FSmallestClass;
        RankedMask best{-1.0, 0, mask};
        for (int K = lo; K <= hi; ++K)
            if (const double acc = evaluateByRule(ws, plan.measure, plan.rule, K, mask); acc > best.acc)
                best = {acc, K, mask};
        all.push_back(best);
    }
    auto key = [bits](const RankedMask& r) {
        std::uint64_t slot = 0;
        for (int i = 0; i < bits; ++i)
            slot |= std::uint64_t(r.mask[std::size_t(i)] == '1') << i;
        return std::make_tuple(-r.acc, slot, std::string(r.mask.rbegin(), r.mask.rend() - bits), r.K);
    };
    std::sort(all.begin(), all.end(), [&](const RankedMask& a, const RankedMask& b) { return key(a) < key(b); });
    return all;
}

using Walked = test::Walked;

Walked walk(const Workspace& ws, const SearchPlan& plan, int threads, std::vector<SlotState> states = {})
{
    return test::walkAll(ws, plan, threads, std::move(states));
}

void expectSame(const RankedMask& got, const RankedMask& want, const std::string& what)
{
    // Compared exactly, without a tolerance: a last-digit difference in accuracy could reorder
    // results that should tie.
    EXPECT_EQ(got.acc, want.acc) << what;
    EXPECT_EQ(got.K, want.K) << what;
    EXPECT_EQ(got.mask, want.mask) << what;
}

TEST(RuleSearch, BestAndRankingEqualTheLiteralRuleOfEverySubset)
{
    const struct {
        Rule rule;
        KMode kind;
        int K;
        Measure measure;
        int maxAttrs; // -1: the full walk
    } cases[] = {
        {Rule::Vote, KMode::FixedK, 3, Measure::Cartesian, -1},
        {Rule::Weighted, KMode::FixedK, 4, Measure::City, -1},
        {Rule::Vote, KMode::EveryK, 0, Measure::City, -1},
        {Rule::Weighted, KMode::EveryK, 0, Measure::Cartesian, -1},
        {Rule::Vote, KMode::FixedK, 2, Measure::City, 3},
        {Rule::Weighted, KMode::EveryK, 0, Measure::Cartesian, 2},
        // Measures without a vector kernel, their distances taken pair by pair.
        {Rule::Weighted, KMode::FixedK, 3, Measure::Euclidean, -1},
        {Rule::Vote, KMode::EveryK, 0, Measure::Chebyshev, -1},
        {Rule::Weighted, KMode::EveryK, 0, Measure::Chebyshev, 3},
        {Rule::Vote, KMode::FixedK, 2, Measure::Euclidean, 2},
    };
    const int attrs = 8;
    const auto ws = synthetic(attrs, 18, 21, 5);
    for (const auto& c : cases) {
        for (int bits : {0, 2}) {
            SearchPlan plan{{c.measure, Rule::Sum, Scaling::None, c.kind}, c.K, bits};
            plan.rule = c.rule;
            plan.subsets.maxAttrs = c.maxAttrs;
            const std::vector<RankedMask> want = literalRanking(*ws, plan, bits);
            ASSERT_FALSE(want.empty());
            std::vector<RankedMask> wantBySize(std::size_t(attrs + 1));
            for (const RankedMask& r : want) {
                auto& entry = wantBySize[std::size_t(std::count(r.mask.begin(), r.mask.end(), '1'))];
                if (entry.K == 0)
                    entry = r;
            }
            SearchPlan ranked = plan;
            ranked.ranked = true;
            ranked.top = 15;
            for (int threads : {1, 3}) {
                const std::string what = "rule " + std::to_string(int(c.rule)) + ", K " + std::to_string(c.K) +
                                         ", up to " + std::to_string(c.maxAttrs) + " attributes, " +
                                         std::to_string(bits) + " slot bits, " + std::to_string(threads) + " threads";
                const Walked got = walk(*ws, ranked, threads);
                ASSERT_EQ(got.top.size(), std::size_t(ranked.top)) << what;
                for (std::size_t i = 0; i < got.top.size(); ++i)
                    expectSame(got.top[i], want[i], what + ", place " + std::to_string(i));
                ASSERT_EQ(got.bySize.size(), wantBySize.size()) << what;
                for (std::size_t s = 0; s < got.bySize.size(); ++s)
                    expectSame(got.bySize[s], wantBySize[s], what + ", size " + std::to_string(s));
                if (c.maxAttrs < 0) {
                    // The plain search, without ranks: its best is the first of the tie order.
                    const SearchBest best = walk(*ws, plan, threads).best;
                    expectSame({best.acc, best.K, best.mask}, want.front(), what + ", plain best");
                }
            }
        }
    }
}

// A first attribute whose distances are not finite numbers (squares that overflow, or NaN):
// every search that meets it fails with the sum rule's message, whatever the rule, the kind,
// the walk and the thread count.
// What a strategy is told of one mask: the literal rule's accuracy at the plan's K, or with every
// K its best K (the lower on ties), for every rule and measure, the empty mask too.
TEST(MaskEvaluator, ResultIsTheLiteralRulesAtThePlansKOrItsBestK)
{
    const auto ws = synthetic(5, 30, 24, 4);
    for (const Rule rule : {Rule::Sum, Rule::Vote, Rule::Weighted})
        for (const Measure measure : kMeasures)
            for (const KMode kind : {KMode::FixedK, KMode::EveryK}) {
                SearchPlan plan;
                plan.kMode = kind;
                plan.K = 3;
                plan.measure = measure;
                plan.rule = rule;
                const SearchEngine engine(*ws, plan);
                MaskEvaluator masks(engine);
                for (std::uint32_t c = 0; c < (1u << ws->FAttrCount); ++c) {
                    const std::string mask = searchMask("", c, ws->FAttrCount);
                    const std::string what = "rule " + std::to_string(int(rule)) + ", measure " +
                                             std::to_string(int(measure)) + ", every K " +
                                             std::to_string(kind == KMode::EveryK) + ", mask " + mask;
                    const int lo = kind == KMode::FixedK ? plan.K : 1;
                    const int hi = kind == KMode::FixedK ? plan.K : ws->FSmallestClass;
                    RankedMask literal{-1.0, 0, mask};
                    for (int K = lo; K <= hi; ++K)
                        if (const double acc = evaluateByRule(*ws, measure, rule, K, mask); acc > literal.acc)
                            literal = {acc, K, mask};
                    const RankedMask r = masks.result(mask);
                    EXPECT_EQ(r.acc, literal.acc) << what;
                    EXPECT_EQ(r.K, literal.K) << what;
                    EXPECT_EQ(r.mask, mask) << what;
                }
            }
}

TEST(RuleSearch, DistancesThatAreNotFiniteFailTheSearchAsClassSumsDo)
{
    constexpr const char* kOverflow = "Floating point overflow.";
    constexpr const char* kInvalid = "Invalid floating point operation.";
    const struct {
        Rule rule;
        KMode kind;
        Measure measure;
        int maxAttrs; // -1: the full walk
        double value; // of the first attribute, scaled by the object's number
        const char* message;
    } cases[] = {
        {Rule::Sum, KMode::FixedK, Measure::Cartesian, -1, 1e200, kOverflow},
        {Rule::Vote, KMode::FixedK, Measure::Cartesian, -1, 1e200, kOverflow},
        {Rule::Weighted, KMode::FixedK, Measure::City, -1, std::nan(""), kInvalid},
        {Rule::Vote, KMode::EveryK, Measure::City, -1, std::nan(""), kInvalid},
        {Rule::Weighted, KMode::EveryK, Measure::Cartesian, -1, 1e200, kOverflow},
        {Rule::Vote, KMode::FixedK, Measure::Cartesian, 2, std::nan(""), kInvalid},
        {Rule::Weighted, KMode::EveryK, Measure::Cartesian, 2, 1e200, kOverflow},
        {Rule::Sum, KMode::EveryK, Measure::City, 2, std::nan(""), kInvalid},
    };
    const auto ws = synthetic(5, 18, 21, 4);
    for (const auto& c : cases) {
        for (int j = 1; j <= ws->FFoldSize; ++j)
            ws->FRefData(j, 1) = c.value * j;
        for (int i = 1; i <= ws->FQueryCount; ++i)
            ws->FQueryData(i, 1) = -c.value * i;
        SearchPlan plan{{c.measure, Rule::Sum, Scaling::None, c.kind}, 3, 1};
        plan.rule = c.rule;
        plan.subsets.maxAttrs = c.maxAttrs;
        const SearchEngine engine(*ws, plan);
        for (int threads : {1, 2}) {
            SlotRunner runner(engine, 0, engine.slotCount(), std::vector<SlotState>(std::size_t(engine.slotCount())));
            runner.start(threads);
            runner.join();
            EXPECT_EQ(runner.failure(), c.message) << "rule " << int(c.rule) << ", kind " << int(c.kind)
                                                   << ", measure " << int(c.measure) << ", up to " << c.maxAttrs
                                                   << " attributes, " << threads << " threads";
        }
    }
}

TEST(RuleSearch, ChecksumNamesTheRuleAndACheckpointOfAnotherRuleIsRefused)
{
    const auto ws = synthetic(7, 18, 15, 2);
    const SearchPlan sum{{Measure::Cartesian, Rule::Sum, Scaling::None, KMode::FixedK}, 3, 1};
    SearchPlan vote = sum, weighted = sum;
    vote.rule = Rule::Vote;
    weighted.rule = Rule::Weighted;
    const std::uint64_t sums[] = {searchChecksum(*ws, sum), searchChecksum(*ws, vote), searchChecksum(*ws, weighted)};
    EXPECT_NE(sums[0], sums[1]);
    EXPECT_NE(sums[0], sums[2]);
    EXPECT_NE(sums[1], sums[2]);

    test::TempDir dir;
    const std::string path = (dir.path() / "search.ckpt").string();
    const SearchEngine sumEngine(*ws, sum);
    SlotRunner runner(sumEngine, 0, sumEngine.slotCount(), std::vector<SlotState>(std::size_t(sumEngine.slotCount())));
    runner.start(1);
    runner.join();
    ASSERT_FALSE(saveCheckpoint(path, sumEngine, 0, sumEngine.slotCount(), runner.snapshot()));
    EXPECT_NO_THROW(resumeStates(path, sumEngine, 0, sumEngine.slotCount()));
    const SearchEngine voteEngine(*ws, vote);
    EXPECT_THROW(resumeStates(path, voteEngine, 0, voteEngine.slotCount()), CheckpointError);

    // A vote search's own checkpoint is taken up and resumes to the same best.
    SlotRunner voteRunner(voteEngine, 0, voteEngine.slotCount(), std::vector<SlotState>(std::size_t(voteEngine.slotCount())));
    voteRunner.start(2);
    voteRunner.join();
    ASSERT_FALSE(saveCheckpoint(path, voteEngine, 0, voteEngine.slotCount(), voteRunner.snapshot()));
    const Walked resumed = walk(*ws, vote, 1, resumeStates(path, voteEngine, 0, voteEngine.slotCount()));
    EXPECT_EQ(resumed.best.mask, voteRunner.best().mask);
    EXPECT_EQ(resumed.best.acc, voteRunner.best().acc);
    EXPECT_THROW(resumeStates(path, sumEngine, 0, sumEngine.slotCount()), CheckpointError);
}

} // namespace
} // namespace brevold
