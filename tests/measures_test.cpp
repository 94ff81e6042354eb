// Per-class measures, balanced accuracy and kappa of a confusion matrix, against values worked
// out by hand, with the zero divisors of a class never predicted and a class without objects.
#include "crossval/confusion.h"
#include "testutil.h"

#include <vector>

namespace brevold {
namespace {

using Rows = std::vector<std::vector<int>>;

// Rows are the actual classes and columns the predicted ones, so rows[0][1] = 1 stands for one
// object of class 1 predicted as class 2. Labels count from 1, hence the + 1 on both indices.
ConfusionMatrix matrixOf(const Rows& rows)
{
    // The number of rows alone sets the number of classes, so the tables given here have to be
    // square.
    ConfusionMatrix m(int(rows.size()));
    for (std::size_t a = 0; a < rows.size(); ++a)
        for (std::size_t p = 0; p < rows[a].size(); ++p)
            for (int n = 0; n < rows[a][p]; ++n)
                m.count(int(a) + 1, int(p) + 1);
    return m;
}

// The braces of a ClassMeasures value read precision, recall, specificity, F1, support; `what`
// labels the failure messages.
struct Expected {
    const char* what;
    Rows rows;
    std::vector<ClassMeasures> classes;
    ClassMeasures macro, weighted;
    double balancedAccuracy, kappa;
};

void expectNear(const ClassMeasures& got, const ClassMeasures& want, const std::string& where)
{
    // Absolute tolerance, enough for rounding in measures of size 0 to 1. A NaN from a division by
    // zero would fail here too, as it is near nothing.
    constexpr double eps = 1e-12;
    EXPECT_NEAR(got.precision, want.precision, eps) << where;
    EXPECT_NEAR(got.recall, want.recall, eps) << where;
    EXPECT_NEAR(got.specificity, want.specificity, eps) << where;
    EXPECT_NEAR(got.f1, want.f1, eps) << where;
    EXPECT_EQ(got.support, want.support) << where;
}

TEST(ClassMeasures, HandWorkedMatrices)
{
    // First case, 13 objects: class 1 has 5 hits, 8 predictions and 6 objects, giving precision
    // 5/8, recall 5/6 and F1 10/14. Agreement is 8/13, chance agreement (6*8 + 5*5 + 2*0)/169 =
    // 73/169, so kappa is (104 - 73)/(169 - 73) = 31/96. In the second case macro recall divides
    // 1.4 by all three classes, while balanced accuracy divides it by the two that have objects.
    const std::vector<Expected> cases = {
        {"class 3 never predicted",
         {{5, 1, 0}, {2, 3, 0}, {1, 1, 0}},
         {{5.0 / 8, 5.0 / 6, 4.0 / 7, 5.0 / 7, 6}, {0.6, 0.6, 0.75, 0.6, 5}, {0, 0, 1, 0, 2}},
         {(5.0 / 8 + 0.6) / 3, (5.0 / 6 + 0.6) / 3, (4.0 / 7 + 0.75 + 1) / 3, (5.0 / 7 + 0.6) / 3, 13},
         {6.75 / 13, 8.0 / 13, (24.0 / 7 + 3.75 + 2) / 13, (30.0 / 7 + 3) / 13, 13},
         (5.0 / 6 + 0.6) / 3,
         31.0 / 96},
        {"class 3 without objects, yet predicted",
         {{4, 0, 1}, {1, 3, 1}, {0, 0, 0}},
         {{0.8, 0.8, 0.8, 0.8, 5}, {1, 0.6, 1, 0.75, 5}, {0, 0, 0.8, 0, 0}},
         {1.8 / 3, 1.4 / 3, 2.6 / 3, 1.55 / 3, 10},
         {0.9, 0.7, 0.9, 0.775, 10},
         0.7, // over the two classes with objects
         0.5},
        {"one class only: kappa's chance disagreement is 0",
         {{4, 0}, {0, 0}},
         {{1, 1, 0, 1, 4}, {0, 0, 1, 0, 0}},
         {0.5, 0.5, 0.5, 0.5, 4},
         {1, 1, 0, 1, 4},
         1,
         0},
        {"no objects at all", {{0, 0}, {0, 0}}, {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 0, 0},
        {"perfect", {{2, 0}, {0, 3}}, {{1, 1, 1, 1, 2}, {1, 1, 1, 1, 3}}, {1, 1, 1, 1, 5}, {1, 1, 1, 1, 5}, 1, 1},
    };
    for (const Expected& e : cases) {
        const ConfusionMeasures m = confusionMeasures(matrixOf(e.rows));
        // Has to stop the test on a mismatch, since the loop below indexes both vectors by the
        // expected size.
        ASSERT_EQ(m.classes.size(), e.classes.size()) << e.what;
        for (std::size_t c = 0; c < e.classes.size(); ++c)
            expectNear(m.classes[c], e.classes[c], std::string(e.what) + ", class " + std::to_string(c + 1));
        expectNear(m.macro, e.macro, std::string(e.what) + ", macro");
        expectNear(m.weighted, e.weighted, std::string(e.what) + ", weighted");
        EXPECT_NEAR(m.balancedAccuracy, e.balancedAccuracy, 1e-12) << e.what;
        EXPECT_NEAR(m.kappa, e.kappa, 1e-12) << e.what;
    }
}

// The two matrices add up to the first hand-worked one, so its fractions return rounded to four
// places: 5/8 as 0,6250 and 31/96 as 0,3229. Averaging the measures of each matrix would give
// other numbers.
TEST(ClassMeasures, TableFollowsTheSummedMatrix)
{
    ConfusionMatrix a = matrixOf({{5, 1, 0}, {2, 0, 0}, {1, 1, 0}});
    ConfusionMatrix b = matrixOf({{0, 0, 0}, {0, 3, 0}, {0, 0, 0}});
    test::VectorSink sink;
    Report report(sink, ',');
    printConfusionReport({a, b}, report);
    // Only the closing ten lines are compared; what the report prints before them is not checked
    // here.
    const std::vector<std::string> tail(sink.lines.end() - 10, sink.lines.end());
    const std::vector<std::string> want = {
        "",
        "Miary klas (z sumy; 0 gdzie dzielnik jest zerem):",
        "  Klasa  Precyzja   Czułość  Swoistość      F1  Liczność",
        "      1    0,6250    0,8333     0,5714  0,7143         6",
        "      2    0,6000    0,6000     0,7500  0,6000         5",
        "      3    0,0000    0,0000     1,0000  0,0000         2",
        "  Makro    0,4083    0,4778     0,7738  0,4381        13",
        " Ważona    0,5192    0,6154     0,7060  0,5604        13",
        "Trafność zrównoważona=0,4778",
        "Kappa Cohena=0,3229",
    };
    EXPECT_EQ(tail, want);
}

} // namespace
} // namespace brevold
