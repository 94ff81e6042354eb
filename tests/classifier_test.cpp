// Distances and the per-class nearest-neighbour evaluation.
#include "classifier/evaluate.h"
#include "crossval/assembly.h"
#include "crossval/protocol.h"
#include "data/datafile.h"
#include "testutil.h"

#include <memory>
#include <set>
#include <thread>

namespace brevold {
namespace {

// Rows of kMaxAttrs values from a short list; the rest stays 0.
std::array<double, kMaxAttrs> row(std::initializer_list<double> v)
{
    // std::copy does not check the size of its target, so the list may hold at most kMaxAttrs
    // values.
    std::array<double, kMaxAttrs> r{};
    std::copy(v.begin(), v.end(), r.begin());
    return r;
}

TEST(Distance, MeasuresHonourTheMaskAndAttributeCount)
{
    const auto a = row({1, 2, 9, 5});
    const auto b = row({4, 6, 9, 7});
    struct Case {
        int n;
        const char* mask;
        double cartesian, city, euclidean, chebyshev;
    } cases[] = {
        {2, "11", 25, 7, 5, 4}, // Cartesian: no square root
        {4, "1101", 29, 9, std::sqrt(29.0), 4},
        {4, "0000", 0, 0, 0, 0},
        {0, "1111", 0, 0, 0, 0},
        {-3, "1111", 0, 0, 0, 0},
        {2, "1x11", 9, 3, 3, 3}, // anything but '1' leaves the attribute out
        {1, "1111", 9, 3, 3, 3}, // characters past n have no effect
        {4, "11", 25, 7, 5, 4},  // a short mask counts as '0' beyond its end
    };
    for (const Case& c : cases) {
        const std::pair<DistanceFn, double> measures[] = {
            {CartesianDistance, c.cartesian}, {CityDistance, c.city}, {EuclideanDistance, c.euclidean},
            {ChebyshevDistance, c.chebyshev}};
        for (const auto& [fn, want] : measures) {
            EXPECT_EQ(fn(c.n, a.data(), b.data(), c.mask), want) << c.n << " " << c.mask;
            EXPECT_EQ(fn(c.n, b.data(), a.data(), c.mask), want) << c.n << " " << c.mask;
        }
    }
}

// The largest difference keeps a NaN wherever it stands, as the sums of the other measures do,
// so that the rules refuse it.
TEST(Distance, ChebyshevKeepsANaNBeforeOrAfterTheLargest)
{
    const double nan = std::nan("");
    for (const auto& [x, y] : {std::pair{row({nan, 1, 50}), row({0, 0, 0})}, std::pair{row({1, 50, nan}), row({0, 0, 0})}})
        EXPECT_TRUE(std::isnan(ChebyshevDistance(3, x.data(), y.data(), "111")));
}

TEST(Distance, FunctionOfEachMeasure)
{
    EXPECT_EQ(distanceFn(Measure::Cartesian), &CartesianDistance);
    EXPECT_EQ(distanceFn(Measure::City), &CityDistance);
    EXPECT_EQ(distanceFn(Measure::Euclidean), &EuclideanDistance);
    EXPECT_EQ(distanceFn(Measure::Chebyshev), &ChebyshevDistance);
}

// Each value of a table is reached by its own word and shown by its own label: a word or label
// copied onto a second row would leave that value unreachable or look like the first.
template <typename E, std::size_t N, typename RowOf>
void expectOwnWordsAndLabels(const std::array<E, N>& all, RowOf rowOf, const char* table)
{
    std::set<std::string_view> words, labels;
    for (E e : all) {
        const auto row = rowOf(e);
        EXPECT_EQ(valueOfWord(all, rowOf, row.word), e) << table << " " << row.word;
        EXPECT_TRUE(words.insert(row.word).second) << table << " word " << row.word;
        EXPECT_FALSE(row.label.empty()) << table << " " << row.word;
        EXPECT_TRUE(labels.insert(row.label).second) << table << " label " << row.label;
    }
    EXPECT_EQ(valueOfWord(all, rowOf, "no such word"), std::nullopt) << table;
}

TEST(EvaluationTables, EveryValueHasItsOwnWordLabelAndChecksumCode)
{
    expectOwnWordsAndLabels(kMeasures, measureRow, "measure");
    expectOwnWordsAndLabels(kRules, ruleRow, "rule");
    expectOwnWordsAndLabels(kScalings, scalingRow, "scaling");
    expectOwnWordsAndLabels(kProtocols, protocolRow, "protocol");
    // A shared code would let a checkpoint of one resume a search of the other.
    std::set<std::int32_t> measureCodes, ruleCodes;
    for (Measure m : kMeasures)
        EXPECT_TRUE(measureCodes.insert(measureRow(m).checksumCode).second) << measureRow(m).word;
    for (Rule r : kRules)
        EXPECT_TRUE(ruleCodes.insert(ruleRow(r).checksumCode).second) << ruleRow(r).word;
}

// A one-attribute fixture: reference and query objects given as (value, label) pairs.
class EvalFixture : public ::testing::Test {
protected:
    // Each list position becomes an object number counted from 1. `classes` is given apart from
    // the labels so that a test can leave a class without objects or use a label beyond the count.
    void set(std::initializer_list<std::pair<double, int>> ref, std::initializer_list<std::pair<double, int>> query,
             int classes)
    {
        // A new workspace, so that nothing of an earlier set() in the same test remains.
        ws = std::make_unique<Workspace>();
        ws->FAttrCount = 1;
        ws->FClassCount = classes;
        int j = 0;
        for (auto [v, l] : ref) {
            ++j;
            ws->FRefData(j, 1) = v;
            ws->FRefLabels[j] = l;
        }
        // The reference set is one fold, so its size goes into FFoldSize.
        ws->FFoldSize = j;
        int i = 0;
        for (auto [v, l] : query) {
            ++i;
            ws->FQueryData(i, 1) = v;
            ws->FQueryLabels[i] = l;
        }
        ws->FQueryCount = i;
    }
    double eval(int K, DistanceFn d = CartesianDistance, const std::string& mask = "1")
    {
        return EvaluateAccuracy(*ws, d, K, mask);
    }
    std::unique_ptr<Workspace> ws;
};

TEST_F(EvalFixture, WorkedExampleUnderBothMeasures)
{
    // Class 1 holds 4, 4 then replaces one 4 by 1: sum (8 + 1) - 4 = 5 against class 2's 2.
    set({{0, 1}, {4, 1}, {1, 1}, {3, 2}, {3, 2}}, {{2, 2}}, 2);
    EXPECT_EQ(eval(2, CartesianDistance), 1.0);
    // By city distance class 1 holds 2, 2 and replaces one of them by 1, sum 3; class 2 has 1 + 1
    // = 2 and wins again.
    EXPECT_EQ(eval(2, CityDistance), 1.0);
    set({{0, 1}, {4, 1}, {1, 1}, {3, 2}, {3, 2}}, {{2, 1}}, 2);
    // The prediction is still class 2; only the query's own label changed, so it now counts as
    // wrong.
    EXPECT_EQ(eval(2, CartesianDistance), 0.0);
}

TEST_F(EvalFixture, EqualSumsPredictTheLowerClass)
{
    set({{1, 1}, {3, 2}}, {{2, 1}, {2, 2}}, 2);
    EXPECT_EQ(eval(1), 0.5);
}

TEST_F(EvalFixture, KLargerThanEveryClassSumsAllDistances)
{
    // Class 1: three distances of 1 (sum 3); class 2: one of 4 under city distance.
    set({{1, 1}, {1, 1}, {1, 1}, {4, 2}}, {{0, 2}}, 2);
    EXPECT_EQ(eval(1, CityDistance), 0.0); // 1 < 4: class 1
    EXPECT_EQ(eval(10, CityDistance), 0.0); // 3 < 4
    set({{2, 1}, {2, 1}, {2, 1}, {5, 2}}, {{0, 2}}, 2);
    EXPECT_EQ(eval(1, CityDistance), 0.0);  // 2 < 5: class 1
    // The sum is not divided by the number of neighbours found: a mean of 2 would have kept class
    // 1 ahead.
    EXPECT_EQ(eval(10, CityDistance), 1.0);      // 6 > 5: class 2
}

TEST_F(EvalFixture, ClassAbsentFromReferenceSumsZeroAndWins)
{
    set({{1, 1}, {1, 1}}, {{1.5, 2}, {2, 1}}, 2);
    EXPECT_EQ(eval(1), 0.5); // class 2 sums 0 and wins both; only the class 2 object is right
}

TEST_F(EvalFixture, EmptyMaskOrEmptyReferencePredictsClassOne)
{
    set({{5, 2}, {9, 1}}, {{5, 2}, {9, 1}, {0, 1}, {7, 3}}, 3);
    // With no attribute selected every distance is 0, the three sums tie and class 1 is predicted;
    // of the labels 2, 1, 1, 3 two are right.
    EXPECT_EQ(eval(1, CartesianDistance, "0"), 0.5);
    set({}, {{5, 2}, {9, 1}, {0, 1}, {7, 3}}, 3);
    EXPECT_EQ(eval(1), 0.5);
}

TEST_F(EvalFixture, EmptyQuerySetGivesZero)
{
    set({{1, 1}}, {}, 1);
    // Dividing 0 by 0 queries would give NaN, which equals nothing, so the empty set needs a
    // result of its own.
    EXPECT_EQ(EvaluateAccuracy(*ws, CartesianDistance, 3, "1"), 0.0);
}

TEST_F(EvalFixture, AccuracyIsCorrectOverQueries)
{
    set({{0, 1}, {4, 2}}, {{1, 1}, {3, 1}, {4, 2}}, 2);
    // Queries 1 and 4 are right; 3 is nearer to class 2 than to its own class 1.
    EXPECT_EQ(EvaluateAccuracy(*ws, CartesianDistance, 1, "1"), 2.0 / 3.0);
}

TEST_F(EvalFixture, OverflowingDistancesAreAnError)
{
    set({{1e200, 1}, {-1e200, 2}}, {{-1e200, 1}}, 2);
    // The difference 2e200 squares to 4e400, past the largest double (about 1.8e308). This must
    // surface as an exception and not as an infinite sum that still takes part in the comparison.
    try {
        eval(1);
        FAIL() << "no error";
    } catch (const FloatingPointError& e) {
        EXPECT_STREQ(e.what(), "Floating point overflow.");
    }
}

TEST_F(EvalFixture, LabelsOutsideTheClassCountAreRefused)
{
    set({{1, 1}, {2, 3}}, {{1, 1}}, 2);
    EXPECT_THROW(eval(1), std::out_of_range);
}

TEST_F(EvalFixture, PredictionsFollowTheSameRule)
{
    // The worked example, an equal-sum tie, a class absent from the reference set, an empty mask.
    set({{0, 1}, {4, 1}, {1, 1}, {3, 2}, {3, 2}}, {{2, 2}, {2, 1}, {-5, 1}}, 2);
    // The query at -5 has class 1 at 25 + 36 = 61 and class 2 at 64 + 64 = 128. The first two
    // queries differ only in their label, which has no influence on the prediction.
    EXPECT_EQ(predictClasses(*ws, CartesianDistance, 2, "1"), (std::vector<int>{2, 2, 1}));
    set({{1, 1}, {3, 2}}, {{2, 1}, {2, 2}, {3, 1}}, 2);
    EXPECT_EQ(predictClasses(*ws, CityDistance, 1, "1"), (std::vector<int>{1, 1, 2}));
    set({{1, 1}, {1, 1}}, {{1.5, 2}, {2, 1}}, 3);
    // Classes 2 and 3 both lack reference objects and tie at 0, so the lower of them is predicted.
    EXPECT_EQ(predictClasses(*ws, CartesianDistance, 1, "1"), (std::vector<int>{2, 2}));
    set({{5, 2}, {9, 1}}, {{5, 2}, {9, 1}}, 2);
    EXPECT_EQ(predictClasses(*ws, CartesianDistance, 1, "0"), (std::vector<int>{1, 1}));
    set({{1, 1}}, {}, 1);
    EXPECT_TRUE(predictClasses(*ws, CartesianDistance, 1, "1").empty());
    set({{1, 1}, {2, 3}}, {{1, 1}}, 2);
    EXPECT_THROW(predictClasses(*ws, CartesianDistance, 1, "1"), std::out_of_range);
}

// On three classes, every fold, K, mask and measure: the predictions that equal the labels
// make up exactly the accuracy EvaluateAccuracy returns.
TEST(Evaluation, PredictionsGiveTheAccuracy)
{
    BREVOLD_REQUIRE_DATA(path, "thyroid.tab");
    auto ws = std::make_unique<Workspace>();
    std::mt19937 rng(5);
    ASSERT_TRUE(loadDataFile(*ws, path, 3, rng).ok());
    for (int f = 1; f <= 3; ++f) {
        AssembleFold(*ws, f, 3);
        for (const DistanceFn d : {CartesianDistance, CityDistance})
            for (const std::string mask : {"11111", "10010", "01100"})
                for (const int K : {1, 4, 30}) {
                    const std::vector<int> p = predictClasses(*ws, d, K, mask);
                    ASSERT_EQ(int(p.size()), ws->FQueryCount);
                    int correct = 0;
                    // Workspace objects count from 1, the returned vector from 0.
                    for (int i = 1; i <= ws->FQueryCount; ++i)
                        correct += p[std::size_t(i - 1)] == ws->FQueryLabels[i];
                    EXPECT_EQ(double(correct) / double(ws->FQueryCount), EvaluateAccuracy(*ws, d, K, mask))
                        << "fold " << f << " mask " << mask << " K " << K;
                }
    }
}

TEST(Evaluation, SameAccuracyFromManyThreadsAtOnce)
{
    BREVOLD_REQUIRE_DATA(path, "heart_disease.tab");
    auto ws = std::make_unique<Workspace>();
    std::mt19937 rng(11);
    ASSERT_TRUE(loadDataFile(*ws, path, 2, rng).ok());
    AssembleFold(*ws, 1, 2);
    const std::string masks[] = {"1111111111111", "1010101010101", "0000000000001", "1100110011001"};
    double expected[4][3];
    // Computed before any thread starts, as the values each thread has to reproduce.
    for (int m = 0; m < 4; ++m)
        for (int k = 0; k < 3; ++k)
            expected[m][k] = EvaluateAccuracy(*ws, CityDistance, 1 + 4 * k, masks[m]);
    std::vector<std::thread> threads;
    std::array<int, 8> mismatches{};
    for (int t = 0; t < 8; ++t) {
        // `t` is copied because the loop goes on changing it; what is taken by reference lives
        // until the joins below. The masks are rotated by `t`, so the threads start on different
        // masks, and state shared between calls could show as a mismatch. Each thread counts in
        // its own element, so the counters need no lock.
        threads.emplace_back([&, t] {
            for (int rep = 0; rep < 3; ++rep)
                for (int m = 0; m < 4; ++m)
                    for (int k = 0; k < 3; ++k)
                        if (EvaluateAccuracy(*ws, CityDistance, 1 + 4 * k, masks[(m + t) % 4]) !=
                            expected[(m + t) % 4][k])
                            ++mismatches[std::size_t(t)];
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(mismatches[std::size_t(t)], 0) << "thread " << t;
}

} // namespace
} // namespace brevold
