// The vote rules against a plain transcription kept here, and the fast rule evaluation against
// the literal one on every instruction set this processor runs.
#include "classifier/evaluate.h"
#include "classifier/evaluator.h"
#include "classifier/rules.h"
#include "classifier/variants.h"
#include "crossval/assembly.h"
#include "data/datafile.h"
#include "testutil.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace brevold {
namespace {

std::unique_ptr<Workspace> loadSample(const std::string& path, int folds)
{
    auto ws = makeWorkspace();
    // A fixed seed, so each call gives the same folds.
    std::mt19937 rng(7);
    const LoadResult load = loadDataFile(*ws, path, folds, rng);
    // The ASSERT macros return without a value and cannot be used in a function that returns one,
    // so a failed load is recorded and the function goes on.
    EXPECT_TRUE(load.ok()) << load.message;
    AssembleFold(*ws, 1, folds);
    return ws;
}

// Two attributes, the second constant; whole values, so many distances are equal and the
// order among equals decides. Query 1 sits on two reference objects (distance 0).
std::unique_ptr<Workspace> tiesFixture()
{
    auto ws = makeWorkspace();
    // The third column is the class. The arrays here start at 0 while workspace rows, attributes
    // and labels start at 1, hence the j - 1 and i - 1 below.
    const double ref[][3] = {{0, 5, 2}, {1, 5, 1}, {1, 5, 2}, {2, 5, 1}, {3, 5, 3}, {3, 5, 1}, {4, 5, 3}, {2, 5, 3}};
    const double query[][3] = {{1, 5, 1}, {2, 5, 2}, {3, 5, 3}, {0, 5, 1}, {5, 5, 2}};
    ws->FAttrCount = 2;
    ws->FClassCount = 3;
    ws->FFoldSize = 8;
    ws->FQueryCount = 5;
    for (int j = 1; j <= 8; ++j) {
        ws->FRefData(j, 1) = ref[j - 1][0];
        ws->FRefData(j, 2) = ref[j - 1][1];
        ws->FRefLabels[j] = int(ref[j - 1][2]);
    }
    for (int i = 1; i <= 5; ++i) {
        ws->FQueryData(i, 1) = query[i - 1][0];
        ws->FQueryData(i, 2) = query[i - 1][1];
        ws->FQueryLabels[i] = int(query[i - 1][2]);
    }
    return ws;
}

// 70 query and 75 reference objects of three small whole-valued attributes, the third
// constant: many equal distances, and more than two blocks of rows, the last one short.
std::unique_ptr<Workspace> manyTiesFixture()
{
    auto ws = makeWorkspace();
    std::mt19937 rng(11);
    ws->FAttrCount = 3;
    ws->FClassCount = 3;
    ws->FFoldSize = 75;
    ws->FQueryCount = 70;
    for (int j = 1; j <= 75; ++j) {
        ws->FRefData(j, 1) = double(rng() % 4);
        ws->FRefData(j, 2) = double(rng() % 3);
        ws->FRefData(j, 3) = 7.0;
        ws->FRefLabels[j] = 1 + int(rng() % 3);
    }
    for (int i = 1; i <= 70; ++i) {
        ws->FQueryData(i, 1) = double(rng() % 4);
        ws->FQueryData(i, 2) = double(rng() % 3);
        ws->FQueryData(i, 3) = 7.0;
        ws->FQueryLabels[i] = 1 + int(rng() % 3);
    }
    return ws;
}

// The query set made the reference set, for leave-one-out.
void querySetAsReference(Workspace& ws)
{
    for (int i = 1; i <= ws.FQueryCount; ++i) {
        std::copy_n(ws.FQueryData.row(i), ws.FQueryData.stride(), ws.FRefData.row(i));
        ws.FRefLabels[i] = ws.FQueryLabels[i];
    }
    ws.FFoldSize = ws.FQueryCount;
}

// The rules as written: every distance, a stable sort, the first K, the votes.
std::vector<int> transcribed(const Workspace& ws, Measure m, Rule rule, int K, const std::string& mask, bool loo)
{
    std::vector<int> out;
    for (int i = 1; i <= ws.FQueryCount; ++i) {
        std::vector<std::pair<double, int>> all;
        // Leaving one out skips the object with the query's own number, which is the query itself
        // once querySetAsReference has run.
        for (int j = 1; j <= ws.FFoldSize; ++j)
            if (!(loo && i == j))
                all.push_back({distanceFn(m)(ws.FAttrCount, ws.FQueryData.row(i), ws.FRefData.row(j), mask),
                               ws.FRefLabels[j]});
        // Only the distance is compared, so equally distant objects stay in reference order, and
        // that order decides which of them fall within the first K.
        std::stable_sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.first < b.first; });
        // When K exceeds the number of objects, all of them vote.
        all.resize(std::min<std::size_t>(all.size(), std::size_t(K)));
        // Set when one of the K neighbours lies at distance 0. The weighted rule then counts only
        // such neighbours, one vote each, which also avoids dividing by zero.
        bool zero = false;
        for (auto& n : all)
            zero = zero || n.first == 0.0;
        std::vector<double> votes(std::size_t(ws.FClassCount) + 1, 0.0);
        // Without a zero distance the weighted vote is 1 / distance; the Cartesian value is a sum
        // of squares and needs its root first. For the tie fixture's query 5 with K = 3, objects
        // 7, 5 and 6 lie at 1, 2 and 2, so class 3 gets 1.5, class 1 gets 0.5 and class 3 wins.
        for (auto& [d, c] : all) {
            if (rule == Rule::Vote || (zero && d == 0.0))
                votes[std::size_t(c)] += 1.0;
            else if (!zero)
                votes[std::size_t(c)] += 1.0 / (m == Measure::Cartesian ? std::sqrt(d) : d);
        }
        int best = 1;
        // Only a strictly larger vote replaces the best, so a tie goes to the lowest class.
        for (int c = 2; c <= ws.FClassCount; ++c)
            if (votes[std::size_t(c)] > votes[std::size_t(best)])
                best = c;
        out.push_back(best);
    }
    return out;
}

std::vector<std::string> masks(int attrs)
{
    // All attributes, then the first alone. The three masks added below come from a generator
    // seeded inside the function, so every call with the same count returns the same list.
    std::vector<std::string> out{std::string(std::size_t(attrs), '1'), "1" + std::string(std::size_t(attrs - 1), '0')};
    std::mt19937 rng(3);
    for (int r = 0; r < 3; ++r) {
        std::string m(std::size_t(attrs), '0');
        for (char& c : m)
            c = rng() % 2 ? '1' : '0';
        out.push_back(m);
    }
    return out;
}

struct Sets {
    const char* name;
    std::unique_ptr<Workspace> ws;
};

std::vector<Sets> allSets()
{
    std::vector<Sets> out;
    out.push_back({"ties", tiesFixture()});
    out.push_back({"many ties", manyTiesFixture()});
    const std::string heart = test::realData("heart_disease.tab");
    if (heart.empty())
        ADD_FAILURE() << "heart_disease.tab is missing";
    else
        out.push_back({"heart", loadSample(heart, 3)});
    return out;
}

TEST(Rules, LiteralVotesAreTheRulesAsWritten)
{
    // The tie fixture's first query: at distance 0 objects 2 and 3 (classes 1, 2), at 1
    // objects 1, 4, 8 (classes 2, 1, 3) in that order. With K = 3 the vote is 2 to 1 for class
    // 2, the weighted rule hears only the two at 0 and takes the lower class; K = 4 ties 2 to 2.
    auto ws = tiesFixture();
    EXPECT_EQ(predictByRule(*ws, Measure::Cartesian, Rule::Vote, 3, "11")[0], 2);
    EXPECT_EQ(predictByRule(*ws, Measure::Cartesian, Rule::Weighted, 3, "11")[0], 1);
    EXPECT_EQ(predictByRule(*ws, Measure::Cartesian, Rule::Vote, 4, "11")[0], 1);
    for (Sets& s : allSets()) {
        SCOPED_TRACE(s.name);
        // The order matters: querySetAsReference replaces the reference set for good, so the plain
        // case has to run first.
        for (bool loo : {false, true}) {
            if (loo)
                querySetAsReference(*s.ws);
            for (Measure m : {Measure::Cartesian, Measure::City})
                for (Rule r : {Rule::Vote, Rule::Weighted})
                    for (int K : {1, 2, 3, 5, 8, 40})
                        for (const std::string& mask : masks(s.ws->FAttrCount))
                            ASSERT_EQ(predictByRule(*s.ws, m, r, K, mask, loo), transcribed(*s.ws, m, r, K, mask, loo))
                                << int(m) << " " << int(r) << " K=" << K << " " << mask << " loo=" << loo;
        }
    }
}

TEST(Rules, SumLeavingOneOutIsTheSumOverTheOthers)
{
    // Query i against the others only: the same as a reference set without object i.
    BREVOLD_REQUIRE_DATA(heart, "heart_disease.tab");
    auto ws = loadSample(heart, 3);
    querySetAsReference(*ws);
    auto one = makeWorkspace();
    one->FAttrCount = ws->FAttrCount;
    one->FClassCount = ws->FClassCount;
    one->FQueryCount = 1;
    // One object fewer than the query set, since the query's own is missing.
    one->FFoldSize = ws->FQueryCount - 1;
    for (int K : {1, 4}) {
        const std::vector<int> loo = predictByRule(*ws, Measure::City, Rule::Sum, K, std::string(13, '1'), true);
        for (int i = 1; i <= ws->FQueryCount; i += 7) {
            // p advances only when an object is copied, which closes the gap at i and keeps the
            // others in order, so ties fall as they do in the leave-one-out run. All rows in use
            // are rewritten for each i.
            for (int j = 1, p = 1; j <= ws->FQueryCount; ++j)
                if (j != i) {
                    std::copy_n(ws->FRefData.row(j), kMaxAttrs, one->FRefData.row(p));
                    one->FRefLabels[p++] = ws->FRefLabels[j];
                }
            std::copy_n(ws->FQueryData.row(i), kMaxAttrs, one->FQueryData.row(1));
            one->FQueryLabels[1] = ws->FQueryLabels[i];
            ASSERT_EQ(loo[std::size_t(i - 1)], predictClasses(*one, CityDistance, K, std::string(13, '1'))[0]) << i;
        }
    }
}

TEST(Rules, FastEqualsLiteralOnEveryVariant)
{
    for (const std::string& isa : variants::runnable()) {
        SCOPED_TRACE(isa);
        const variants::Scoped forced(isa);
        for (Sets& s : allSets()) {
            SCOPED_TRACE(s.name);
            for (bool loo : {false, true}) {
                if (loo)
                    querySetAsReference(*s.ws);
                for (Measure m : {Measure::Cartesian, Measure::City})
                    for (Rule r : {Rule::Sum, Rule::Vote, Rule::Weighted}) {
                        Evaluator fast = makeEvaluator(*s.ws, m, r, loo);
                        const int maxK = 45;
                        for (const std::string& mask : masks(s.ws->FAttrCount)) {
                            std::vector<double> every(maxK, -1.0);
                            const EveryKOutcome o = fast.sweepEveryK(mask, maxK, every.data());
                            ASSERT_EQ(o.valid, maxK);
                            for (int K = 1; K <= maxK; K += (K < 10 ? 1 : 7)) {
                                const double literal = evaluateByRule(*s.ws, m, r, K, mask, loo);
                                ASSERT_EQ(std::bit_cast<std::uint64_t>(fast.evaluate(K, mask)),
                                          std::bit_cast<std::uint64_t>(literal))
                                    << int(m) << " " << int(r) << " K=" << K << " " << mask << " loo=" << loo;
                                ASSERT_EQ(std::bit_cast<std::uint64_t>(every[std::size_t(K - 1)]),
                                          std::bit_cast<std::uint64_t>(literal))
                                    << "sweep " << int(m) << " " << int(r) << " K=" << K << " " << mask;
                            }
                        }
                    }
            }
        }
    }
}

// Sets of `objects` objects each in a workspace sized by them, values of few levels so that
// ties decide, labels drawn from 1..classes.
std::unique_ptr<Workspace> sizedFixture(int objects, int attrs, int classes, std::uint32_t seed)
{
    auto ws = makeWorkspace(capacityFor(objects, attrs, classes, 2));
    std::mt19937 rng(seed);
    ws->FAttrCount = attrs;
    ws->FClassCount = classes;
    ws->FFoldSize = ws->FQueryCount = objects;
    for (int i = 1; i <= objects; ++i) {
        for (int a = 1; a <= attrs; ++a) {
            ws->FRefData(i, a) = double(rng() % 4);
            ws->FQueryData(i, a) = double(rng() % 4);
        }
        ws->FRefLabels[i] = 1 + int(rng() % unsigned(classes));
        ws->FQueryLabels[i] = 1 + int(rng() % unsigned(classes));
    }
    return ws;
}

TEST(Rules, FastEqualsLiteralPastTheWindowsLimits)
{
    const struct {
        const char* name;
        int objects, attrs, classes;
    } cases[] = {
        {"1001 objects", 1001, 2, 3},
        {"101 attributes", 60, 101, 3},
        {"21 classes", 300, 3, 21},
    };
    for (const std::string& isa : variants::runnable()) {
        SCOPED_TRACE(isa);
        const variants::Scoped forced(isa);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto ws = sizedFixture(c.objects, c.attrs, c.classes, std::uint32_t(c.objects + c.attrs));
            for (bool loo : {false, true}) {
                if (loo)
                    querySetAsReference(*ws);
                for (Measure m : {Measure::Cartesian, Measure::City})
                    for (Rule r : {Rule::Sum, Rule::Vote, Rule::Weighted}) {
                        Evaluator fast = makeEvaluator(*ws, m, r, loo);
                        const std::string mask(std::size_t(c.attrs), '1');
                        std::vector<double> every(9, -1.0);
                        ASSERT_EQ(fast.sweepEveryK(mask, 9, every.data()).valid, 9);
                        for (int K : {1, 4, 9}) {
                            const double literal = evaluateByRule(*ws, m, r, K, mask, loo);
                            ASSERT_EQ(std::bit_cast<std::uint64_t>(fast.evaluate(K, mask)),
                                      std::bit_cast<std::uint64_t>(literal))
                                << int(m) << " " << int(r) << " K=" << K << " loo=" << loo;
                            ASSERT_EQ(std::bit_cast<std::uint64_t>(every[std::size_t(K - 1)]),
                                      std::bit_cast<std::uint64_t>(literal))
                                << "sweep " << int(m) << " " << int(r) << " K=" << K << " loo=" << loo;
                        }
                    }
            }
        }
    }
}

TEST(Rules, FastThrowsWhatTheLiteralThrows)
{
    auto ws = tiesFixture();
    ws->FRefLabels[3] = 4; // beyond the class count
    for (Rule r : {Rule::Sum, Rule::Vote, Rule::Weighted}) {
        EXPECT_THROW(evaluateByRule(*ws, Measure::City, r, 3, "11", true), std::out_of_range);
        EXPECT_THROW(makeEvaluator(*ws, Measure::City, r, true).evaluate(3, "11"), std::out_of_range);
        EXPECT_THROW(predictFast(*ws, Measure::City, r, 3, "11"), std::out_of_range);
    }
    // A class sum that overflows, leaving one out as without.
    ws = tiesFixture();
    querySetAsReference(*ws);
    ws->FQueryData(2, 1) = ws->FRefData(2, 1) = 1e300;
    EXPECT_THROW(evaluateByRule(*ws, Measure::Cartesian, Rule::Sum, 2, "11", true), FloatingPointError);
    EXPECT_THROW(makeEvaluator(*ws, Measure::Cartesian, Rule::Sum, true).evaluate(2, "11"), FloatingPointError);
}

// What an evaluation gives: its accuracy's bits, or the FloatingPointError it throws.
template <typename Fn>
std::string outcome(Fn&& fn)
{
    try {
        return "accuracy " + std::to_string(std::bit_cast<std::uint64_t>(fn()));
    } catch (const FloatingPointError& e) {
        return e.what();
    }
}

constexpr const char* kOverflow = "Floating point overflow.";
// Both attributes of a row so large that its distance to any other overflows, by either measure.
void overflowing(double* row) { row[0] = row[1] = 1e308; }
constexpr const char* kInvalid = "Invalid floating point operation.";

// The vote rules refuse a query object whose K nearest hold a distance that is not a finite
// number, with the message the sum rule gives for such a class sum; a distance past the K
// nearest refuses nothing. The literal, the fast evaluation and the fast sweep agree.
TEST(Rules, VoteRulesRefuseANonFiniteDistanceAmongTheNearest)
{
    const struct {
        const char* name;
        void (*spoil)(Workspace&);
        int refusedFrom; // the smallest K refused
        const char* message;
    } cases[] = {
        // Every query object's farthest: its distance is the eighth.
        {"an overflow past the K nearest", [](Workspace& ws) { overflowing(ws.FRefData.row(5)); }, 8, kOverflow},
        {"a query object's distances all overflow", [](Workspace& ws) { overflowing(ws.FQueryData.row(2)); }, 1,
         kOverflow},
        {"a query object's distances all NaN", [](Workspace& ws) { ws.FQueryData(2, 1) = std::nan(""); }, 1, kInvalid},
        {"an infinite value", [](Workspace& ws) { ws.FQueryData(4, 2) = -INFINITY; }, 1, kOverflow},
        // Reference 1 at an infinite distance and 2 at NaN come first: with K = 1 a nearer one
        // replaces the infinity; from K = 2 both stay held and the first held decides.
        {"an overflow held before a NaN",
         [](Workspace& ws) {
             overflowing(ws.FRefData.row(1));
             ws.FRefData(2, 2) = std::nan("");
         },
         2, kOverflow},
    };
    for (const std::string& isa : variants::runnable()) {
        const variants::Scoped forced(isa);
        for (const auto& c : cases) {
            auto ws = tiesFixture();
            c.spoil(*ws);
            for (Measure m : {Measure::Cartesian, Measure::City})
                for (Rule r : {Rule::Vote, Rule::Weighted}) {
                    const std::string what = isa + ", " + c.name + ", measure " + std::to_string(int(m)) + ", rule " +
                                             std::to_string(int(r));
                    Evaluator fast = makeEvaluator(*ws, m, r);
                    constexpr int maxK = 9;
                    std::vector<double> every(maxK, -1.0);
                    const EveryKOutcome swept = fast.sweepEveryK("11", maxK, every.data());
                    EXPECT_EQ(swept.valid, c.refusedFrom - 1) << what;
                    EXPECT_EQ(outcome([&]() -> double { throwSumFault(swept.fault); }), c.message) << what;
                    for (int K = 1; K <= maxK; ++K) {
                        const std::string literal = outcome([&] { return evaluateByRule(*ws, m, r, K, "11"); });
                        if (K >= c.refusedFrom)
                            EXPECT_EQ(literal, c.message) << what << " K=" << K;
                        else
                            EXPECT_EQ(literal, outcome([&] { return every[std::size_t(K - 1)]; })) << what << " K=" << K;
                        EXPECT_EQ(outcome([&] { return fast.evaluate(K, "11"); }), literal) << what << " K=" << K;
                    }
                }
        }
    }
}

// Random sets with a share of huge, infinite or NaN values: for every K each evaluation
// refuses, or not, as the literal does, with the same message, on every instruction set;
// leaving one out as well, over one set (each pair once) and with a K past that path.
TEST(Rules, FastRefusesNonFiniteDistancesAsTheLiteral)
{
    const struct {
        const char* name;
        double value;
        double share; // of values replaced
    } cases[] = {
        {"overflows", 1e200, 0.05}, {"NaN", std::nan(""), 0.02}, {"infinities", INFINITY, 0.03}, {"mixed", 0.0, 0.06},
    };
    for (const auto& c : cases)
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            auto ws = manyTiesFixture();
            std::mt19937 rng(seed);
            const double mixed[] = {1e200, -1e200, std::nan(""), INFINITY};
            auto spoil = [&](double& x) {
                if (std::uniform_real_distribution<double>(0, 1)(rng) < c.share)
                    x = c.value != 0.0 || std::isnan(c.value) ? c.value : mixed[rng() % 4];
            };
            for (int j = 1; j <= ws->FFoldSize; ++j)
                for (int a = 1; a <= 3; ++a)
                    spoil(ws->FRefData(j, a));
            for (int i = 1; i <= ws->FQueryCount; ++i)
                for (int a = 1; a <= 3; ++a)
                    spoil(ws->FQueryData(i, a));
            for (bool loo : {false, true}) {
                if (loo)
                    querySetAsReference(*ws);
                for (const std::string& isa : variants::runnable()) {
                    const variants::Scoped forced(isa);
                    for (Measure m : {Measure::Cartesian, Measure::City})
                        for (Rule r : {Rule::Vote, Rule::Weighted}) {
                            Evaluator fast = makeEvaluator(*ws, m, r, loo);
                            const int maxK = ws->FFoldSize + 1;
                            for (const std::string& mask : masks(3)) {
                                const std::string what = isa + ", " + c.name + ", seed " + std::to_string(seed) +
                                                         ", measure " + std::to_string(int(m)) + ", rule " +
                                                         std::to_string(int(r)) + ", " + mask + ", loo " +
                                                         std::to_string(loo);
                                std::vector<double> every(std::size_t(maxK), -1.0);
                                const EveryKOutcome swept = fast.sweepEveryK(mask, maxK, every.data());
                                int firstRefused = 0;
                                for (int K = 1; K <= maxK; ++K) {
                                    const std::string literal =
                                        outcome([&] { return evaluateByRule(*ws, m, r, K, mask, loo); });
                                    const bool refused = literal.rfind("accuracy", 0) != 0;
                                    if (refused && firstRefused == 0) {
                                        firstRefused = K;
                                        ASSERT_EQ(outcome([&]() -> double { throwSumFault(swept.fault); }), literal)
                                            << what << " K=" << K;
                                    }
                                    if (firstRefused == 0) {
                                        ASSERT_EQ(outcome([&] { return every[std::size_t(K - 1)]; }), literal)
                                            << what << " sweep K=" << K;
                                    }
                                    if (K <= 8 || K == 70 || K == maxK) {
                                        ASSERT_EQ(outcome([&] { return fast.evaluate(K, mask); }), literal)
                                            << what << " K=" << K;
                                    }
                                }
                                ASSERT_EQ(swept.valid, firstRefused ? firstRefused - 1 : maxK) << what;
                            }
                        }
                }
            }
        }
}

// What a prediction gives: the classes in order, or the FloatingPointError it throws.
template <typename Fn>
std::string predictions(Fn&& fn)
{
    try {
        std::string classes;
        for (int c : fn())
            classes += std::to_string(c) + " ";
        return classes;
    } catch (const FloatingPointError& e) {
        return e.what();
    }
}

// The fast predictions are the literal rule's, query object by query object, for every
// measure and rule on every instruction set; where a NaN or an overflowing row reaches a class
// sum or the nearest, the fast path throws what the literal throws.
TEST(Rules, FastPredictsEachQueryObjectAsTheLiteral)
{
    const struct {
        const char* name;
        void (*spoil)(Workspace&);
    } cases[] = {
        {"plain", [](Workspace&) {}},
        {"an overflowing reference object", [](Workspace& ws) { overflowing(ws.FRefData.row(5)); }},
        {"a NaN in a reference object", [](Workspace& ws) { ws.FRefData(7, 1) = std::nan(""); }},
    };
    for (const auto& c : cases) {
        auto ws = manyTiesFixture();
        c.spoil(*ws);
        for (Measure m : kMeasures)
            for (Rule r : kRules)
                for (const std::string mask : {"111", "101", "010"})
                    for (int K : {1, 4, 40}) {
                        const std::string literal = predictions([&] { return predictByRule(*ws, m, r, K, mask); });
                        for (const std::string& isa : variants::runnable()) {
                            const variants::Scoped forced(isa);
                            ASSERT_EQ(predictions([&] { return predictFast(*ws, m, r, K, mask); }), literal)
                                << isa << ", " << c.name << ", measure " << int(m) << ", rule " << int(r) << ", "
                                << mask << ", K=" << K;
                        }
                    }
    }
}

// A block or a list of the face answers each of its masks as the literal evaluation of that
// mask alone, for every rule, leaving one out or not, with the faults of a sum or a held
// distance that overflows; a stop set before the block or list leaves it unanswered.
TEST(Evaluator, BlocksAnswerEachMaskAsTheLiteral)
{
    auto plain = manyTiesFixture();
    auto spoiled = manyTiesFixture();
    overflowing(spoiled->FRefData.row(5));
    constexpr int attrs = 3;
    constexpr int maxK = 9;
    const std::string mask = "101";
    for (const std::string& isa : variants::runnable()) {
        const variants::Scoped forced(isa);
        for (Workspace* ws : {plain.get(), spoiled.get()})
            for (bool loo : {false, true}) {
                if (loo)
                    querySetAsReference(*ws);
                for (Measure m : {Measure::Cartesian, Measure::City})
                    for (Rule r : {Rule::Sum, Rule::Vote, Rule::Weighted}) {
                        Evaluator fast = makeEvaluator(*ws, m, r, loo);
                        const std::string what = isa + (ws == plain.get() ? ", plain" : ", spoiled") + ", measure " +
                                                 std::to_string(int(m)) + ", rule " + std::to_string(int(r)) +
                                                 ", loo " + std::to_string(loo);
                        const std::atomic<bool> stop{true};
                        EXPECT_EQ(fast.evaluateBlock(1, mask, 0, &stop), 0) << what;
                        EXPECT_EQ(fast.sweepBlock(maxK, mask, 0, &stop), 0) << what;
                        // Every subset of the attributes depth first, as a range walk lists them.
                        const std::vector<std::string> list = {"000", "100", "110", "111", "101", "010", "011", "001"};
                        EXPECT_FALSE(fast.evaluateList(1, list, &stop)) << what;
                        EXPECT_FALSE(fast.sweepList(maxK, list, &stop)) << what;
                        for (int K : {1, 4, 40}) {
                            ASSERT_TRUE(fast.evaluateList(K, list)) << what;
                            for (std::size_t i = 0; i < list.size(); ++i)
                                EXPECT_EQ(outcome([&] { return fast.blockAccuracy(int(i)); }),
                                          outcome([&] { return evaluateByRule(*ws, m, r, K, list[i], loo); }))
                                    << what << " list K=" << K << " mask=" << list[i];
                        }
                        ASSERT_TRUE(fast.sweepList(maxK, list)) << what;
                        for (std::size_t i = 0; i < list.size(); ++i) {
                            const double* acc = nullptr;
                            const EveryKOutcome swept = fast.blockSweep(int(i), &acc);
                            for (int K = 1; K <= std::min(swept.valid + 1, maxK); ++K) {
                                const std::string got = K <= swept.valid
                                                            ? outcome([&] { return acc[K - 1]; })
                                                            : outcome([&]() -> double { throwSumFault(swept.fault); });
                                EXPECT_EQ(got, outcome([&] { return evaluateByRule(*ws, m, r, K, list[i], loo); }))
                                    << what << " list sweep K=" << K << " mask=" << list[i];
                            }
                        }
                        for (int first = 0; first <= attrs; ++first) {
                            // Mask v of a block of `count`: its free attributes from `first` as v's bits.
                            const auto literal = [&](int K, int v, int count) {
                                std::string mv = mask;
                                for (int i = 0; (1 << i) < count; ++i)
                                    mv[std::size_t(first + i)] = (v >> i) & 1 ? '1' : '0';
                                return outcome([&] { return evaluateByRule(*ws, m, r, K, mv, loo); });
                            };
                            for (int K : {1, 4, 40}) {
                                const int count = fast.evaluateBlock(K, mask, first);
                                ASSERT_TRUE(std::has_single_bit(unsigned(count)) && count <= 1 << (attrs - first))
                                    << what << " first=" << first << " count=" << count;
                                for (int v = 0; v < count; ++v)
                                    EXPECT_EQ(outcome([&] { return fast.blockAccuracy(v); }), literal(K, v, count))
                                        << what << " first=" << first << " K=" << K << " v=" << v;
                            }
                            const int count = fast.sweepBlock(maxK, mask, first);
                            ASSERT_TRUE(std::has_single_bit(unsigned(count)) && count <= 1 << (attrs - first))
                                << what << " first=" << first << " count=" << count;
                            for (int v = 0; v < count; ++v) {
                                const double* acc = nullptr;
                                const EveryKOutcome swept = fast.blockSweep(v, &acc);
                                for (int K = 1; K <= std::min(swept.valid + 1, maxK); ++K) {
                                    const std::string got =
                                        K <= swept.valid ? outcome([&] { return acc[K - 1]; })
                                                         : outcome([&]() -> double { throwSumFault(swept.fault); });
                                    EXPECT_EQ(got, literal(K, v, count)) << what << " sweep first=" << first << " K=" << K
                                                                  << " v=" << v;
                                }
                            }
                        }
                    }
            }
    }
}

// A caller that looks at progress between masks sets how much work a block holds: a shorter
// one holds fewer masks, down to the one asked for, each answered as the longest block answers
// it; so do lists.
TEST(Evaluator, BlocksAndListsHoldTheWorkTheCallerSets)
{
    auto ws = sizedFixture(60, 12, 3, 8);
    const std::string mask(12, '0');
    Evaluator longest = makeEvaluator(*ws, Measure::Cartesian);
    ASSERT_EQ(longest.evaluateBlock(5, mask, 0), 1 << 12);
    std::vector<double> whole;
    for (int v = 0; v < 1 << 12; ++v)
        whole.push_back(longest.blockAccuracy(v));
    const struct {
        double seconds;
        int most; // masks the block may hold
    } cases[] = {{1e-4, (1 << 12) - 1}, {0.0, 1}};
    for (const auto& c : cases) {
        Evaluator fast = makeEvaluator(*ws, Measure::Cartesian);
        fast.setBlockWork(c.seconds);
        const int count = fast.evaluateBlock(5, mask, 0);
        EXPECT_GE(count, 1) << c.seconds;
        EXPECT_LE(count, c.most) << c.seconds;
        for (int v = 0; v < count; ++v)
            EXPECT_EQ(fast.blockAccuracy(v), whole[std::size_t(v)]) << c.seconds << " v=" << v;
        for (bool everyK : {false, true})
            EXPECT_LT(fast.listLength(5, everyK), longest.listLength(5, everyK)) << c.seconds << " " << everyK;
    }
}

// The vote rules' blocks share the sum rule's walk: fixed K within and past the lane selection
// and every K, each mask against the literal evaluation of it alone, on query counts that end
// in every lane tail, tied distances, the sample, and values that make a distance NaN or
// infinite.
TEST(Evaluator, VoteBlocksAnswerEachMaskAsTheLiteral)
{
    std::vector<Sets> sets = allSets();
    const struct {
        int refs, queries, attrs;
    } shapes[] = {{9, 1, 4}, {20, 7, 5}, {33, 10, 4}, {40, 15, 5}, {70, 17, 4}, {64, 28, 5}, {50, 30, 3}};
    for (const auto& s : shapes) {
        auto ws = sizedFixture(s.refs, s.attrs, 3, std::uint32_t(s.refs * 7 + s.queries));
        ws->FQueryCount = s.queries;
        sets.push_back({"sized", std::move(ws)});
    }
    auto spoiled = sizedFixture(30, 4, 2, 5);
    spoiled->FRefData(3, 2) = std::nan("");
    spoiled->FQueryData(2, 4) = INFINITY;
    spoiled->FRefData(7, 1) = 1e200;
    sets.push_back({"spoiled", std::move(spoiled)});
    for (const std::string& isa : variants::runnable()) {
        const variants::Scoped forced(isa);
        for (const Sets& set : sets) {
            const Workspace& ws = *set.ws;
            const int attrs = ws.FAttrCount;
            const int first = std::max(0, attrs - 4);
            std::string mask(std::size_t(attrs), '0');
            for (int a = 0; a < attrs; a += 2)
                mask[std::size_t(a)] = '1';
            // Mask v of a block of `count`: its free attributes from `first` as v's bits.
            const auto literal = [&](Measure m, Rule r, int K, int v, int count) {
                std::string mv = mask;
                for (int i = 0; (1 << i) < count; ++i)
                    mv[std::size_t(first + i)] = (v >> i) & 1 ? '1' : '0';
                return outcome([&] { return evaluateByRule(ws, m, r, K, mv); });
            };
            for (Measure m : {Measure::Cartesian, Measure::City})
                for (Rule r : {Rule::Vote, Rule::Weighted}) {
                    Evaluator fast = makeEvaluator(ws, m, r);
                    const std::string what = isa + ", " + set.name + " " + std::to_string(ws.FFoldSize) + "x" +
                                             std::to_string(ws.FQueryCount) + ", measure " + std::to_string(int(m)) +
                                             ", rule " + std::to_string(int(r));
                    const int count = 1 << (attrs - first);
                    for (int K : {1, 2, 5, 16, 17, 40}) {
                        ASSERT_EQ(fast.evaluateBlock(K, mask, first), count) << what;
                        for (int v = 0; v < count; ++v)
                            EXPECT_EQ(outcome([&] { return fast.blockAccuracy(v); }), literal(m, r, K, v, count))
                                << what << " K=" << K << " v=" << v;
                    }
                    for (int maxK : {9, ws.FFoldSize + 1}) {
                        // Every K's blocks are smaller, each mask holding an answer per K.
                        const int swept = fast.sweepBlock(maxK, mask, first);
                        ASSERT_TRUE(std::has_single_bit(unsigned(swept)) && swept <= count) << what;
                        for (int v = 0; v < swept; ++v) {
                            const double* acc = nullptr;
                            const EveryKOutcome o = fast.blockSweep(v, &acc);
                            for (int K = 1; K <= std::min(o.valid + 1, maxK); K += K < 20 ? 1 : 9) {
                                const std::string got =
                                    K <= o.valid ? outcome([&] { return acc[K - 1]; })
                                                 : outcome([&]() -> double { throwSumFault(o.fault); });
                                EXPECT_EQ(got, literal(m, r, K, v, swept))
                                    << what << " sweep maxK=" << maxK << " K=" << K << " v=" << v;
                            }
                            if (o.valid == maxK) {
                                EXPECT_EQ(outcome([&] { return acc[maxK - 1]; }), literal(m, r, maxK, v, swept))
                                    << what << " sweep maxK=" << maxK << " v=" << v;
                            }
                        }
                    }
                }
        }
    }
}

} // namespace
} // namespace brevold
