// Scaling and the protocols against plain transcriptions kept here, and the fast runs against
// the literal ones for every rule, scaling and protocol on every instruction set.
#include "classifier/rules.h"
#include "classifier/variants.h"
#include "crossval/assembly.h"
#include "crossval/runs.h"
#include "crossval/scaling.h"
#include "crossval/steps.h"
#include "data/datafile.h"
#include "data/foldsplit.h"
#include "data/splitfile.h"
#include "testutil.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace brevold {
namespace {

// Scaling as written: the reference set's min and max, or mean and sd, per attribute.
void transcribedScale(Workspace& ws, Scaling s)
{
    // The shift and divisor come from the reference rows only and are then applied to reference
    // and query rows alike, in place. Row 1 seeds the minimum and maximum, so the set must hold at
    // least one object.
    for (int a = 1; a <= ws.FAttrCount; ++a) {
        double lo = ws.FRefData(1, a), hi = lo, sum = 0.0;
        for (int j = 1; j <= ws.FFoldSize; ++j) {
            lo = std::min(lo, ws.FRefData(j, a));
            hi = std::max(hi, ws.FRefData(j, a));
            sum += ws.FRefData(j, a);
        }
        // The sum is taken in row order. The tests compare bits, and adding the same doubles in
        // another order can change the last ones.
        const double mean = sum / ws.FFoldSize;
        double sq = 0.0;
        // Population deviation: the squares are divided by n, not n - 1. Reference values 0, 1, 2
        // give mean 1, squares summing to 2 and a deviation of sqrt(2/3), about 0.816.
        for (int j = 1; j <= ws.FFoldSize; ++j)
            sq += (ws.FRefData(j, a) - mean) * (ws.FRefData(j, a) - mean);
        double shift = mean, div = std::sqrt(sq / ws.FFoldSize);
        // With reference values 0, 1, 3 the shift is 0 and the divisor 3, so a query value of 6
        // becomes 2. Queries may fall outside 0..1 because they have no part in the range.
        if (s == Scaling::MinMax)
            shift = lo, div = hi - lo;
        // A constant attribute would otherwise be divided by zero. The range is tested rather than
        // the deviation, since a rounded mean can leave a tiny nonzero deviation. A reference
        // value of 7 then becomes 0 under min-max, and a query value of 9 becomes 2.
        if (lo == hi)
            div = 1.0;
        // Overwriting starts only here, once both passes over the unscaled reference values are
        // done.
        for (int j = 1; j <= ws.FFoldSize; ++j)
            ws.FRefData(j, a) = (ws.FRefData(j, a) - shift) / div;
        for (int i = 1; i <= ws.FQueryCount; ++i)
            ws.FQueryData(i, a) = (ws.FQueryData(i, a) - shift) / div;
    }
}

// The generator is made afresh from the seed, so two calls with the same arguments give two
// workspaces with the same folds, one for each side of a comparison. A failed load is recorded but
// does not stop the test here.
std::unique_ptr<Workspace> loaded(const std::string& path, int folds, std::uint32_t seed)
{
    auto ws = makeWorkspace();
    std::mt19937 rng(seed);
    EXPECT_TRUE(loadDataFile(*ws, path, folds, rng).ok());
    return ws;
}

// Nine objects of three attributes, the second constant, whole values with many equal
// distances; three folds of three.
std::unique_ptr<Workspace> tinyFixture()
{
    auto ws = makeWorkspace();
    // Each row is three attributes followed by the class label.
    const double rows[][4] = {{0, 7, 1, 1}, {1, 7, 1, 2}, {1, 7, 0, 1}, {2, 7, 2, 2}, {0, 7, 0, 3},
                              {2, 7, 1, 3}, {1, 7, 2, 1}, {3, 7, 1, 2}, {0, 7, 2, 3}};
    ws->FAttrCount = 3;
    ws->FClassCount = 3;
    // Set by hand to match the labels in the table: classes 1, 2 and 3 have three objects each. A
    // change to the rows must be carried over here.
    ws->FLargestClass = ws->FSmallestClass = 3;
    for (int i = 1; i <= 9; ++i) {
        for (int a = 1; a <= 3; ++a)
            ws->FRawData(i, a) = rows[i - 1][a - 1];
        ws->FRawLabels[i] = int(rows[i - 1][3]);
    }
    // The split returned here is dropped. cases() deals again with seed 5 to get the same one as a
    // value, so the two seeds must stay equal.
    std::mt19937 rng(5);
    splitFolds(*ws, 9, 3, rng);
    return ws;
}

// 50 objects of 37 attributes, two whole groups of sixteen and five more: attribute 20 is
// constant and attribute 3 takes three values, so lowest and highest repeat.
std::unique_ptr<Workspace> wideFixture()
{
    auto ws = makeWorkspace();
    std::mt19937 rng(21);
    std::normal_distribution<double> normal(0.0, 1.0);
    ws->FAttrCount = 37;
    ws->FClassCount = 2;
    for (int i = 1; i <= 50; ++i) {
        for (int a = 1; a <= 37; ++a)
            ws->FRawData(i, a) = normal(rng) * a * 10.0;
        // These two overwrite values already drawn, so the normal draws are made for every
        // attribute of the row.
        ws->FRawData(i, 20) = 4.5;
        ws->FRawData(i, 3) = double(rng() % 3);
        ws->FRawLabels[i] = 1 + i % 2;
    }
    countClasses(*ws, 50);
    // The deal has its own generator and does not depend on how many numbers the values above used
    // up. Two folds of 25 result.
    std::mt19937 split(3);
    splitFolds(*ws, 50, 2, split);
    return ws;
}

// Compares bytes, which is stricter than ==: 0.0 and -0.0 count as different, and a NaN equals a
// NaN of the same bits.
bool sameRow(const double* a, const double* b, int attrs) { return std::memcmp(a, b, sizeof(double) * std::size_t(attrs)) == 0; }

TEST(Scaling, WideStepsAndEachLeftOutStepEqualTheTranscription)
{
    for (Scaling s : {Scaling::MinMax, Scaling::ZScore}) {
        SCOPED_TRACE(int(s));
        auto a = wideFixture(), b = wideFixture();
        // Fold 1 of 2 becomes the reference set and the other fold the queries, 25 objects each.
        // Both workspaces come from the same seeds, so they are identical until the two scalings
        // run.
        AssembleFold(*a, 1, 2), AssembleFold(*b, 1, 2);
        scaleAssembled(*a, s);
        transcribedScale(*b, s);
        for (int j = 1; j <= a->FFoldSize; ++j)
            EXPECT_TRUE(sameRow(a->FRefData.row(j), b->FRefData.row(j), 37)) << "reference " << j;
        for (int i = 1; i <= a->FQueryCount; ++i)
            EXPECT_TRUE(sameRow(a->FQueryData.row(i), b->FQueryData.row(i), 37)) << "query " << i;
        // Leave-one-out: the parameters of object i's step, without assembling it.
        auto all = wideFixture(), one = makeWorkspace();
        RunSettings settings;
        // Scaling is not named here, because the loop below applies the parameters of each step
        // itself.
        settings.evaluation = {{Measure::Cartesian, Rule::Vote}, Protocol::LeaveOneOut, 50};
        // The workspace is both source and destination. Afterwards row i of its query table is
        // read as object i.
        assembleStep(*all, 1, 2, settings.evaluation, *all);
        // The first two objects, one from the middle and the last, so that leaving out either end
        // of the range is covered.
        for (int i : {1, 2, 26, 50}) {
            // Assembled without scaling, so that the transcription does it on the 49 remaining
            // objects. Object i is then the single query, in row 1.
            assembleLeftOut(*all, i, Scaling::None, *one);
            transcribedScale(*one, s);
            double x[kMaxAttrs];
            const ScaleParameters p = parametersWithout(*all, i, s);
            // row() points at attribute 1, hence k from 0. Subtracting and then dividing, as the
            // transcription does, matters for the bits: multiplying by a reciprocal can round
            // differently.
            for (int k = 0; k < 37; ++k)
                x[k] = (all->FQueryData.row(i)[k] - p.shift[std::size_t(k)]) / p.divisor[std::size_t(k)];
            EXPECT_TRUE(sameRow(x, one->FQueryData.row(1), 37)) << "object " << i;
        }
    }
}

TEST(Scaling, EqualsTheTranscriptionBitForBit)
{
    BREVOLD_REQUIRE_DATA(heart, "heart_disease.tab");
    for (Scaling s : {Scaling::MinMax, Scaling::ZScore}) {
        // The unary plus turns the lambda into a plain function pointer, which auto* needs.
        // Another fixture can be added to the braces, but the row counts and the constant
        // attribute checked below belong to this one.
        for (auto* make : {+[] { return tinyFixture(); }}) {
            auto a = make(), b = make();
            // Fold 2 is the reference set with 3 objects, and folds 1 and 3 supply the 6 queries.
            AssembleFold(*a, 2, 3), AssembleFold(*b, 2, 3);
            scaleAssembled(*a, s);
            transcribedScale(*b, s);
            for (int j = 1; j <= 3; ++j)
                EXPECT_EQ(std::memcmp(a->FRefData.row(j), b->FRefData.row(j), sizeof(double) * 3), 0) << j;
            for (int i = 1; i <= 6; ++i)
                EXPECT_EQ(std::memcmp(a->FQueryData.row(i), b->FQueryData.row(i), sizeof(double) * 3), 0) << i;
            EXPECT_EQ(a->FRefData(1, 2), 0.0); // the constant attribute: x - shift, divisor 1
        }
        auto a = loaded(heart, 3, 1), b = loaded(heart, 3, 1);
        AssembleFold(*a, 1, 3), AssembleFold(*b, 1, 3);
        scaleAssembled(*a, s);
        transcribedScale(*b, s);
        // Only query rows are compared here. They are computed from the reference set's shift and
        // divisor, so a difference in either reaches them. The assertion stops at the first
        // differing value instead of listing thousands.
        for (int i = 1; i <= a->FQueryCount; ++i)
            for (int k = 1; k <= 13; ++k)
                ASSERT_EQ(std::bit_cast<std::uint64_t>(a->FQueryData(i, k)), std::bit_cast<std::uint64_t>(b->FQueryData(i, k)));
    }
}

// Missing values filled as written: each group's value from the step's reference set alone.
void transcribedFill(Workspace& ws)
{
    // Groups are handled one after another, and each computes its fill value before it writes into
    // any row, so filled values never count as present ones.
    for (const FillGroup& g : ws.FFilling.groups) {
        // Zeros stand when the reference set has no value at all for the group.
        std::vector<double> fill(g.attrs.size(), 0.0);
        // Only the group's first attribute is looked at to decide whether an object's value is
        // missing, so the attributes of a group must be missing together.
        std::vector<double> present;
        for (int j = 1; j <= ws.FFoldSize; ++j)
            if (!std::isnan(ws.FRefData(j, g.attrs[0])))
                present.push_back(ws.FRefData(j, g.attrs[0]));
        // The order serves the median and also settles ties between nominal codes below.
        std::sort(present.begin(), present.end());
        if (g.attrs.size() > 1) {
            // For indicator attributes the most frequent category wins. A missing value compares
            // unequal to 1.0 and adds nothing. max_element returns the first of equal counts, so
            // counts 4, 6, 6 give the fill 0, 1, 0.
            std::vector<int> ones(g.attrs.size(), 0);
            for (int j = 1; j <= ws.FFoldSize; ++j)
                for (std::size_t k = 0; k < g.attrs.size(); ++k)
                    ones[k] += ws.FRefData(j, g.attrs[k]) == 1.0;
            const auto best = std::max_element(ones.begin(), ones.end());
            // With no category seen the maximum is 0 and points at the first indicator, which must
            // not be set then.
            if (*best > 0)
                fill[std::size_t(best - ones.begin())] = 1.0;
        } else if (present.empty()) {
        } else if (g.nominal) {
            // The values are sorted and only a strictly larger count replaces the best, so the
            // lowest code wins a tie: 1, 1, 2, 2, 3 gives 1.
            std::size_t bestCount = 0;
            for (const double v : present) {
                const auto count = std::size_t(std::count(present.begin(), present.end(), v));
                if (count > bestCount)
                    fill[0] = v, bestCount = count;
            }
        } else if (ws.FFilling.imputation == Imputation::Mean) {
            // Sums over the rows again rather than over the sorted values, because the order of
            // addition can change the last bits of the mean.
            double sum = 0.0;
            for (int j = 1; j <= ws.FFoldSize; ++j)
                if (!std::isnan(ws.FRefData(j, g.attrs[0])))
                    sum += ws.FRefData(j, g.attrs[0]);
            fill[0] = sum / double(present.size());
        } else {
            // Five values take index 2. Four values take the average of indexes 1 and 2, so 1, 2,
            // 4, 8 gives 3.
            const std::size_t n = present.size();
            fill[0] = n % 2 == 1 ? present[n / 2] : (present[n / 2 - 1] + present[n / 2]) / 2.0;
        }
        // One index runs over the reference rows and then the queries: with 30 reference objects,
        // j = 31 is query row 1.
        for (int j = 1; j <= ws.FFoldSize + ws.FQueryCount; ++j) {
            double* row = j <= ws.FFoldSize ? ws.FRefData.row(j) : ws.FQueryData.row(j - ws.FFoldSize);
            // The test is made once, before the loop overwrites the first attribute, and then the
            // whole group is written. Attribute numbers count from 1 while row() starts at 0,
            // hence the - 1.
            if (std::isnan(row[g.attrs[0] - 1]))
                for (std::size_t k = 0; k < g.attrs.size(); ++k)
                    row[g.attrs[k] - 1] = fill[k];
        }
    }
}

// 45 objects with missing values of every kind: numeric attributes 1 and 2 (2 missing in
// whole folds' worth), a nominal code 3 (ties among its values) and indicators 4..6 of one
// nominal attribute, all missing together; three folds of fifteen.
std::unique_ptr<Workspace> missingFixture(Imputation imputation)
{
    auto ws = makeWorkspace();
    std::mt19937 rng(17);
    std::normal_distribution<double> normal(0.0, 1.0);
    ws->FAttrCount = 6;
    for (int i = 1; i <= 45; ++i) {
        const int c = 1 + i % 3;
        ws->FRawLabels[i] = c;
        // The normal value is drawn only when the number is present, so the sequence of draws
        // depends on the earlier ones. It still repeats exactly from the seed, but a change to one
        // line moves all later values.
        ws->FRawData(i, 1) = rng() % 5 == 0 ? kMissingNumber : normal(rng) + c;
        // Multiples 0 to 3 of the class number, so equal values are common and the median meets
        // ties.
        ws->FRawData(i, 2) = rng() % 3 == 0 ? kMissingNumber : double(rng() % 4) * c;
        ws->FRawData(i, 3) = rng() % 4 == 0 ? kMissingNumber : double(1 + (rng() + unsigned(c)) % 3);
        const bool gone = rng() % 4 == 0;
        // Drawn even when the group is missing. Otherwise exactly one of attributes 4 to 6 is 1
        // and the other two are 0.
        const int category = int((rng() + unsigned(c)) % 3);
        for (int k = 0; k < 3; ++k)
            ws->FRawData(i, 4 + k) = gone ? kMissingNumber : double(k == category);
    }
    // One entry per group: its attribute numbers and whether it is nominal. Attributes 4, 5 and 6
    // form a single group and are filled together.
    ws->FFilling = {imputation, {{{1}, false}, {{2}, false}, {{3}, true}, {{4, 5, 6}, true}}};
    countClasses(*ws, 45);
    // cases() repeats this deal with seed 3 to obtain the split as a value.
    std::mt19937 split(3);
    splitFolds(*ws, 45, 3, split);
    return ws;
}

// The protocol as written: block f's reference and query objects (raw object numbers), each
// step built afresh, scaled, and evaluated by the literal rule; accuracy = correct / queries.
double transcribedBlock(const Workspace& ws, const FoldSplit& split, int objects, const RunSettings& s, int f, int K)
{
    // For 9 objects in 3 folds, a reference-fold block is one step of 3 references and 6 queries,
    // a k-fold block one step of 6 and 3, and leave-one-out nine steps of 8 and 1.
    std::vector<std::pair<std::vector<int>, std::vector<int>>> steps; // reference, query
    const int folds = int(split.size());
    // All steps go into a single block here, and neither f nor the split plays a part.
    if (s.evaluation.protocol == Protocol::LeaveOneOut) {
        for (int i = 1; i <= objects; ++i) {
            std::vector<int> others;
            for (int o = 1; o <= objects; ++o)
                if (o != i)
                    others.push_back(o);
            steps.push_back({others, {i}});
        }
    } else if (s.evaluation.protocol == Protocol::KFold) {
        // The other folds are joined in ascending order. Reference order is part of the result, as
        // the scaling sums run over the rows in that order.
        std::vector<int> ref;
        for (int g = 1; g <= folds; ++g)
            if (g != f)
                ref.insert(ref.end(), split[std::size_t(g - 1)].begin(), split[std::size_t(g - 1)].end());
        steps.push_back({ref, split[std::size_t(f - 1)]});
    } else {
        std::vector<int> query;
        for (int g = 1; g <= folds; ++g)
            if (g != f)
                query.insert(query.end(), split[std::size_t(g - 1)].begin(), split[std::size_t(g - 1)].end());
        steps.push_back({split[std::size_t(f - 1)], query});
    }
    int correct = 0, total = 0;
    // One workspace serves all the steps. The two counts are set anew for each and bound which
    // rows belong to it.
    auto step = makeWorkspace();
    for (const auto& [ref, query] : steps) {
        step->FAttrCount = ws.FAttrCount;
        step->FClassCount = ws.FClassCount;
        step->FFoldSize = int(ref.size());
        step->FQueryCount = int(query.size());
        for (std::size_t j = 0; j < ref.size(); ++j) {
            std::copy_n(ws.FRawData.row(ref[j]), kMaxAttrs, step->FRefData.row(int(j) + 1));
            step->FRefLabels[int(j) + 1] = ws.FRawLabels[ref[j]];
        }
        for (std::size_t i = 0; i < query.size(); ++i) {
            std::copy_n(ws.FRawData.row(query[i]), kMaxAttrs, step->FQueryData.row(int(i) + 1));
            step->FQueryLabels[int(i) + 1] = ws.FRawLabels[query[i]];
        }
        // Carried over because the fill reads its groups and method from the step's own workspace.
        step->FFilling = ws.FFilling;
        // Filling comes before scaling: a NaN left in the reference set would spread through the
        // sum into every scaled value of that attribute.
        transcribedFill(*step);
        if (s.evaluation.scaling != Scaling::None)
            transcribedScale(*step, s.evaluation.scaling);
        const std::vector<int> p = predictByRule(*step, s.evaluation.measure, s.evaluation.rule, K, s.mask);
        // Predictions count from 0 and labels from 1.
        for (std::size_t i = 0; i < p.size(); ++i)
            correct += p[i] == step->FQueryLabels[int(i) + 1];
        total += int(p.size());
    }
    // Correct answers are pooled over the steps before dividing. Seven right out of nine
    // leave-one-out steps give 7/9 in one division, with no averaging of accuracies that could
    // round differently.
    return total > 0 ? double(correct) / double(total) : 0.0;
}

// Owns its workspace, so a case can be moved but not copied. objects is the number that takes part
// in leave-one-out and may be smaller than the number loaded.
struct Case {
    const char* name;
    std::unique_ptr<Workspace> ws;
    FoldSplit split;
    int objects;
};

std::vector<Case> cases()
{
    std::vector<Case> out;
    auto tiny = tinyFixture();
    std::mt19937 rng(5);
    // Deals a second time with the fixture's own seed, which refills the fold tables with the same
    // objects and yields the split that the transcription needs.
    FoldSplit split = splitFolds(*tiny, 9, 3, rng);
    out.push_back({"tiny", std::move(tiny), split, 9});
    for (const Imputation imputation : {Imputation::Mean, Imputation::Median}) {
        auto filled = missingFixture(imputation);
        std::mt19937 same(3);
        FoldSplit deal = splitFolds(*filled, 45, 3, same);
        out.push_back({imputation == Imputation::Mean ? "mean" : "median", std::move(filled), deal, 45});
    }
    const std::string heart = test::realData("heart_disease.tab");
    if (heart.empty()) {
        // A missing sample fails the test, yet the generated cases are still returned and run.
        ADD_FAILURE() << "heart_disease.tab is missing";
        return out;
    }
    auto ws = makeWorkspace();
    std::mt19937 r2(11);
    const LoadResult load = loadDataFile(*ws, heart, 3, r2);
    // Leave-one-out over the first 60 objects keeps the literal sweeps short.
    out.push_back({"heart", std::move(ws), load.split, std::min(load.stats.objects, 60)});
    return out;
}

// The clock stands at 0, so any duration taken from it is 0, and logging for each K is turned off.
class Quiet : public RunObserver {
public:
    double now() override { return 0.0; }
    bool logEachK() override { return false; }
};

TEST(Protocols, RunsEqualTheTranscriptionAndFastEqualsLiteral)
{
    // The vector returned by value lives as long as the loop, so the non-const references into it
    // stay valid.
    for (Case& c : cases()) {
        for (Protocol p : {Protocol::ReferenceFold, Protocol::KFold, Protocol::LeaveOneOut})
            for (Scaling sc : {Scaling::None, Scaling::MinMax, Scaling::ZScore})
                for (Rule r : {Rule::Sum, Rule::Vote, Rule::Weighted})
                    for (Measure m : kMeasures) {
                        SCOPED_TRACE(std::string(c.name) + " protocol " + std::to_string(int(p)) + " scale " +
                                     std::to_string(int(sc)) + " rule " + std::to_string(int(r)) + " measure " +
                                     std::to_string(int(m)));
                        RunSettings s;
                        s.folds = int(c.split.size());
                        // One '1' per attribute.
                        s.mask = std::string(std::size_t(c.ws->FAttrCount), '1');
                        s.evaluation = {{m, r, sc}, p, c.objects};
                        test::VectorSink sink;
                        Report report(sink, '.');
                        Quiet quiet;
                        FoldResultList literal;
                        LiteralFoldEvaluator literalEvaluator;
                        const int K = 3;
                        runFixedK(*c.ws, literal, s, K, report, quiet, literalEvaluator);
                        // Leave-one-out yields a single result however many folds the workspace
                        // has.
                        const int blocks = p == Protocol::LeaveOneOut ? 1 : s.folds;
                        ASSERT_EQ(literal.count(), blocks);
                        // The literal run is checked against the transcription first. The fast
                        // runs are then compared with the literal one, which ties them to the
                        // transcription as well.
                        for (int f = 1; f <= blocks; ++f)
                            ASSERT_EQ(std::bit_cast<std::uint64_t>(literal.entry(f).ACC),
                                      std::bit_cast<std::uint64_t>(transcribedBlock(*c.ws, c.split, c.objects, s, f, K)))
                                << "fold " << f;
                        for (const std::string& isa : variants::runnable()) {
                            // A named object, so it lasts to the end of this pass and covers the
                            // runs made below.
                            const variants::Scoped forced(isa);
                            FoldResultList fast;
                            runFixedK(*c.ws, fast, s, K, report, quiet);
                            FoldResultList fastSweep, literalSweep;
                            runKSweep(*c.ws, fastSweep, s, report, quiet);
                            // The literal sweep is long on the sample: one measure there.
                            const bool sweep = isa == variants::runnable().front() &&
                                               (m == Measure::City || std::string(c.name) != "heart");
                            if (sweep)
                                runKSweep(*c.ws, literalSweep, s, report, quiet, literalEvaluator);
                            for (int f = 1; f <= blocks; ++f) {
                                ASSERT_EQ(std::bit_cast<std::uint64_t>(fast.entry(f).ACC),
                                          std::bit_cast<std::uint64_t>(literal.entry(f).ACC)) << isa << " fold " << f;
                                if (sweep) {
                                    // K is compared as well as accuracy: two values of K can reach
                                    // the same accuracy, and both sweeps must settle such a tie
                                    // alike.
                                    ASSERT_EQ(fastSweep.entry(f).K, literalSweep.entry(f).K) << isa;
                                    ASSERT_EQ(std::bit_cast<std::uint64_t>(fastSweep.entry(f).ACC),
                                              std::bit_cast<std::uint64_t>(literalSweep.entry(f).ACC)) << isa;
                                }
                            }
                        }
                    }
    }
}

TEST(Protocols, ReportNamesTheReferenceAndQueryCounts)
{
    auto ws = tinyFixture();
    struct Expect {
        Protocol p;
        const char* reference;
        const char* processed;
        // For nine objects in three folds. Leave-one-out names 8 references, the size of each
        // step, but 9 processed objects, the total of its single block.
        int blocks;
    } expects[] = {{Protocol::ReferenceFold, "3", "6", 3}, {Protocol::KFold, "6", "3", 3}, {Protocol::LeaveOneOut, "8", "9", 1}};
    for (const Expect& e : expects) {
        RunSettings s;
        s.folds = 3;
        s.mask = "111";
        s.evaluation.protocol = e.p;
        s.evaluation.objects = 9;
        test::VectorSink sink;
        Report report(sink, '.');
        Quiet quiet;
        FoldResultList results;
        runFixedK(*ws, results, s, 1, report, quiet);
        EXPECT_EQ(sink.lines[0], std::string("Liczba obiektów w bazie widzy: ") + e.reference);
        EXPECT_EQ(sink.lines[5], std::string("Liczba obiektów przetworzonych: ") + e.processed);
        EXPECT_EQ(results.count(), e.blocks);
        // The length depends on the block count: 1 + 36 + 3 + 5 = 45 lines for three blocks and 1
        // + 12 + 1 + 5 = 19 for one.
        EXPECT_EQ(int(sink.lines.size()), 1 + e.blocks * 12 + e.blocks + 5);
    }
}

TEST(Stratify, EveryClassSpreadEvenlyOverFoldsOfTheUsualSize)
{
    struct Shape {
        const char* name;
        std::vector<int> classSizes;
    } shapes[] = {{"balanced", {50, 50, 50}}, {"skewed", {150, 30, 7, 1}}, {"one class", {37}},
                  {"twenty", std::vector<int>(20, 3)}, {"odd", {13, 8, 2}}};
    // Shared by all the shapes. A smaller shape leaves rows of a larger one behind, and n tells
    // the split how many count.
    auto ws = makeWorkspace();
    ws->FAttrCount = 1;
    for (const Shape& shape : shapes) {
        int n = 0;
        for (std::size_t c = 0; c < shape.classSizes.size(); ++c)
            for (int k = 0; k < shape.classSizes[c]; ++k) {
                ++n;
                ws->FRawData(n, 1) = n;
                ws->FRawLabels[n] = int(c) + 1;
            }
        // Labels interleaved by a fixed permutation, so file order says nothing of the class.
        std::mt19937 mix(1);
        // Swaps labels only, each position i with one from 1 to i. Written out because the
        // standard fixes the output of mt19937 but not the way std::shuffle uses it, so the labels
        // are the same with every library.
        for (int i = n; i > 1; --i)
            std::swap(ws->FRawLabels[i], ws->FRawLabels[int(mix() % unsigned(i)) + 1]);
        for (int folds = 2; folds <= 6; ++folds)
            for (std::uint32_t seed = 0; seed < 60; ++seed) {
                SCOPED_TRACE(std::string(shape.name) + " folds " + std::to_string(folds) + " seed " + std::to_string(seed));
                std::mt19937 rng(seed);
                const FoldSplit split = splitStratified(*ws, n, folds, rng);
                ASSERT_EQ(int(split.size()), folds);
                std::vector<int> seen(std::size_t(n) + 1, 0);
                // Class numbers start at 1. Row 0 stays all zero and passes the spread check
                // below.
                std::vector<std::vector<int>> counts(shape.classSizes.size() + 1, std::vector<int>(std::size_t(folds), 0));
                for (int f = 0; f < folds; ++f) {
                    // Folds have equal size and the remainder is left out: 23 objects in 5 folds
                    // give 4 each, with 3 objects in none.
                    ASSERT_EQ(int(split[std::size_t(f)].size()), n / folds);
                    for (int o : split[std::size_t(f)]) {
                        // Compares the old count and marks the object in one step, so a second
                        // appearance in the same or another fold fails.
                        ASSERT_EQ(seen[std::size_t(o)]++, 0) << o;
                        ++counts[std::size_t(ws->FRawLabels[o])][std::size_t(f)];
                    }
                }
                // A class may differ by at most one object between folds. The class with a single
                // object gives at most one 1 and otherwise zeros.
                for (const auto& perFold : counts)
                    ASSERT_LE(*std::max_element(perFold.begin(), perFold.end()) -
                                  *std::min_element(perFold.begin(), perFold.end()), 1);
                ASSERT_EQ(parseSplit(formatSplit(split), n), split);
                // Besides returning the split, the call must fill the workspace's fold tables:
                // position 1 of fold 1 holds the label of the first object listed.
                ASSERT_EQ(ws->FFoldSize, n / folds);
                ASSERT_EQ(ws->FFoldLabels(1, 1), ws->FRawLabels[split[0][0]]);
            }
        // Separate generators, so the unspecified order in which the two arguments are evaluated
        // cannot matter.
        std::mt19937 a(3), b(3), c(4);
        EXPECT_EQ(splitStratified(*ws, n, 3, a), splitStratified(*ws, n, 3, b));
        if (shape.classSizes.size() > 1) {
            // Generator a has already dealt once, so this compares its second deal with the first
            // one of seed 4.
            EXPECT_NE(splitStratified(*ws, n, 3, a), splitStratified(*ws, n, 3, c));
        }
    }
}

} // namespace
} // namespace brevold
