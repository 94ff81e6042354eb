// The fast paths against their plain twins, bit for bit: the distance kernels against the
// distance functions, the selections against the literal scan, EvaluatorCore against
// EvaluateAccuracy, and the runs against literal runs kept here.
#include "classifier/kernels/boundedselection.h"
#include "classifier/kernels/distancekernel.h"
#include "classifier/evaluate.h"
#include "classifier/kernels/evaluatorcore.h"
#include "classifier/kernels/lanekernels.h"
#include "classifier/kernels/referencelayout.h"
#include "classifier/kernels/selection.h"
#include "classifier/kernels/simd.h"
#include "classifier/kernels/sumbounds.h"
#include "crossval/assembly.h"
#include "crossval/foldresults.h"
#include "crossval/runs.h"
#include "data/datafile.h"
#include "report/duration.h"
#include "testutil.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace brevold {
namespace {

using test::VectorSink;

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Whole numbers in a small range make many equal distances, so tie rules decide results.
enum class Values { Real, Whole };

double draw(std::mt19937& rng, Values kind)
{
    if (kind == Values::Whole)
        return double(std::uniform_int_distribution<int>(0, 3)(rng));
    return std::uniform_real_distribution<double>(-5.0, 5.0)(rng);
}

struct SetShape {
    int refs;
    int queries;
    int attrs;
    int classes;
};

// Reference and query sets filled directly, labels drawn from 1..classes: in the window's
// workspace where they fit it, else in one sized by them.
std::unique_ptr<Workspace> randomSets(const SetShape& s, Values kind, std::uint32_t seed)
{
    const bool fits = std::max(s.refs, s.queries) <= kMaxObjects && s.attrs <= kMaxAttrs && s.classes <= kMaxClasses;
    auto ws = fits ? std::make_unique<Workspace>()
                   : makeWorkspace(capacityFor(std::max(s.refs, s.queries), s.attrs, s.classes, 2));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> label(1, s.classes);
    ws->FAttrCount = s.attrs;
    ws->FFoldSize = s.refs;
    ws->FQueryCount = s.queries;
    ws->FClassCount = s.classes;
    for (int j = 1; j <= s.refs; ++j) {
        for (int a = 1; a <= s.attrs; ++a)
            ws->FRefData(j, a) = draw(rng, kind);
        ws->FRefLabels[j] = label(rng);
    }
    for (int i = 1; i <= s.queries; ++i) {
        for (int a = 1; a <= s.attrs; ++a)
            ws->FQueryData(i, a) = draw(rng, kind);
        ws->FQueryLabels[i] = label(rng);
    }
    return ws;
}

std::string randomMask(std::mt19937& rng, int attrs)
{
    std::string m(std::size_t(attrs), '0');
    for (char& c : m)
        c = rng() % 2 ? '1' : '0';
    return m;
}

// All ones, all zeros, the first attribute alone, and random masks.
std::vector<std::string> masksFor(int attrs, int randomCount, std::uint32_t seed)
{
    std::vector<std::string> masks{std::string(std::size_t(attrs), '1'), std::string(std::size_t(attrs), '0')};
    masks.push_back("1" + std::string(std::size_t(attrs - 1), '0'));
    std::mt19937 rng(seed);
    for (int r = 0; r < randomCount; ++r)
        masks.push_back(randomMask(rng, attrs));
    return masks;
}

int largestRefClass(const Workspace& ws)
{
    std::vector<int> count(std::size_t(ws.FClassCount) + 1, 0);
    for (int j = 1; j <= ws.FFoldSize; ++j)
        ++count[std::size_t(ws.FRefLabels[j])];
    return *std::max_element(count.begin(), count.end());
}

// Runs `check` once under each instruction set this processor runs, the set named in any
// failure: what is built inside (evaluators, runs) takes that set's variants.
template <typename Check>
void underEveryVariant(Check&& check)
{
    for (simd::Isa isa : simd::supported()) {
        simd::ScopedIsa forced(isa);
        SCOPED_TRACE(simd::isaName(isa));
        check();
    }
}

// One evaluator per instruction set this processor runs, each built under its set, so that
// one literal evaluation checks them all. They share one layout of the sets, as a search's
// workers do.
struct VariantEvaluator {
    simd::Isa isa;
    EvaluatorCore fast;
};

// A measure under test: the literal evaluation's function, and what the fast evaluator is
// built from, the measure itself or, for any other, that function called pair by pair.
struct TestMeasure {
    TestMeasure(Measure m) : fn(distanceFn(m)), measure(m) {}
    TestMeasure(DistanceFn f) : fn(f) {}
    std::shared_ptr<const ReferenceLayout> layout(const Workspace& ws) const
    {
        return measure ? std::make_shared<const ReferenceLayout>(ws, *measure)
                       : std::make_shared<const ReferenceLayout>(ws, fn);
    }
    DistanceFn fn;
    std::optional<Measure> measure;
};

std::vector<VariantEvaluator> evaluatorPerVariant(const Workspace& ws, const TestMeasure& dist)
{
    const auto layout = dist.layout(ws);
    std::vector<VariantEvaluator> all;
    all.reserve(simd::supported().size());
    for (simd::Isa isa : simd::supported()) {
        simd::ScopedIsa forced(isa);
        all.push_back({isa, EvaluatorCore(layout)});
    }
    return all;
}

// Each variant's evaluateEveryK for K = 1..maxK against EvaluateAccuracy of each K.
void expectEveryKSameAsReference(std::vector<VariantEvaluator>& variants, const Workspace& ws, const TestMeasure& dist,
                                 const std::string& mask, int maxK, const std::string& what)
{
    std::vector<double> every(static_cast<std::size_t>(maxK)), want(static_cast<std::size_t>(maxK));
    for (int K = 1; K <= maxK; ++K)
        want[std::size_t(K - 1)] = EvaluateAccuracy(ws, dist.fn, K, mask);
    for (VariantEvaluator& v : variants) {
        v.fast.evaluateEveryK(mask, maxK, every.data());
        for (int K = 1; K <= maxK; ++K)
            ASSERT_EQ(bits(every[std::size_t(K - 1)]), bits(want[std::size_t(K - 1)]))
                << what << " " << simd::isaName(v.isa) << " every K, mask=" << mask << " K=" << K;
    }
}

// Compares every path of EvaluatorCore, under every instruction set, with EvaluateAccuracy for
// the given masks and K (plus every K up to one past the largest class).
void expectSameAsReference(const Workspace& ws, const TestMeasure& dist, const std::vector<std::string>& masks,
                           const std::vector<int>& Ks, const std::string& what)
{
    std::vector<VariantEvaluator> variants = evaluatorPerVariant(ws, dist);
    for (const std::string& mask : masks) {
        for (int K : Ks) {
            const double literal = EvaluateAccuracy(ws, dist.fn, K, mask);
            for (VariantEvaluator& v : variants)
                ASSERT_EQ(bits(v.fast.evaluate(K, mask)), bits(literal))
                    << what << " " << simd::isaName(v.isa) << " mask=" << mask << " K=" << K;
        }
        expectEveryKSameAsReference(variants, ws, dist, mask, largestRefClass(ws) + 2, what);
    }
}

struct MeasureCase {
    const char* name;
    Measure measure;
    DistanceFn fn;
};
// The measures with a vector kernel.
const MeasureCase kMeasures[] = {{"cartesian", Measure::Cartesian, CartesianDistance}, {"city", Measure::City, CityDistance}};

// Every measure a run offers, those called pair by pair too.
std::vector<MeasureCase> everyMeasure()
{
    std::vector<MeasureCase> all;
    for (Measure m : brevold::kMeasures)
        all.push_back({measureRow(m).word.data(), m, distanceFn(m)});
    return all;
}

// ---- instruction-set variants -----------------------------------------------------------

// A forced set is what every chooser takes, on its own thread only and for its life only, and
// distinct sets run distinct code: otherwise the comparisons below would check one variant
// several times over.
TEST(Variants, ForcedSetIsWhatEveryChooserTakes)
{
    const std::vector<simd::Isa>& sets = simd::supported();
    ASSERT_FALSE(sets.empty());
    // Every build but a sanitizer stage's holds the baseline, which every processor runs.
    if (simd::built(simd::Isa::Sse2)) {
        EXPECT_EQ(sets.back(), simd::Isa::Sse2);
    }
    EXPECT_EQ(simd::active(), sets.front());
    for (simd::Isa isa : sets) {
        SCOPED_TRACE(simd::isaName(isa));
        simd::ScopedIsa forced(isa);
        EXPECT_EQ(simd::active(), isa);
        for (Measure m : {Measure::Cartesian, Measure::City})
            EXPECT_EQ(chooseDistanceKernel(m), distanceKernelFor(isa, m));
        simd::Isa elsewhere = isa;
        std::thread([&] { elsewhere = simd::active(); }).join();
        EXPECT_EQ(elsewhere, sets.front());
        {
            simd::ScopedIsa inner(sets.back());
            EXPECT_EQ(simd::active(), sets.back());
        }
        EXPECT_EQ(simd::active(), isa);
        for (simd::Isa other : sets) {
            if (other == isa)
                continue;
            EXPECT_NE(selectionKernels(other).lanesKSmallestSum, selectionKernels(isa).lanesKSmallestSum);
            for (Measure m : {Measure::Cartesian, Measure::City}) {
                EXPECT_NE(distanceKernelFor(other, m), distanceKernelFor(isa, m));
                EXPECT_NE(laneKernels(other, m).addTerms, laneKernels(isa, m).addTerms);
            }
        }
    }
    EXPECT_EQ(simd::active(), sets.front());
    for (simd::Isa isa : {simd::Isa::Sse2, simd::Isa::Avx2, simd::Isa::Avx512}) {
        if (std::find(sets.begin(), sets.end(), isa) == sets.end()) {
            EXPECT_THROW(simd::ScopedIsa forced(isa), std::invalid_argument);
        }
    }
}

// ---- distance kernels -------------------------------------------------------------------

// Every kernel the processor runs, against the distance functions on sizes that end in every
// partial vector and partial tile, with masks that skip attributes.
TEST(DistanceKernel, MatchesDistanceFunctionsOnEveryTail)
{
    ASSERT_FALSE(simd::supported().empty());
    std::mt19937 rng(11);
    for (int refs = 1; refs <= 41; refs += (refs < 17 ? 1 : 8)) {
        for (int attrs = 1; attrs <= 9; ++attrs) {
            for (Values kind : {Values::Real, Values::Whole}) {
                const int queries = 1 + int(rng() % 12);
                auto ws = randomSets({refs, queries, attrs, 2}, kind, rng());
                const int stride = (refs + kKernelColumns - 1) / kKernelColumns * kKernelColumns;
                double* rt = static_cast<double*>(std::aligned_alloc(64, std::size_t(attrs * stride) * 8 + 64));
                double* out = static_cast<double*>(std::aligned_alloc(64, std::size_t(queries * stride) * 8 + 64));
                for (int a = 0; a < attrs; ++a)
                    for (int j = 0; j < stride; ++j)
                        rt[a * stride + j] = j < refs ? ws->FRefData(j + 1, a + 1) : 0.0;
                for (const std::string& mask : masksFor(attrs, 2, rng())) {
                    std::vector<int> sel;
                    for (int a = 0; a < attrs; ++a)
                        if (mask[std::size_t(a)] == '1')
                            sel.push_back(a);
                    for (simd::Isa isa : simd::supported()) {
                        for (int m = 0; m < 2; ++m) {
                            distanceKernelFor(isa, m == 0 ? Measure::Cartesian : Measure::City)(
                                ws->FQueryData.row(1), kMaxAttrs, queries, rt, stride, refs, sel.data(),
                                int(sel.size()), out);
                            for (int i = 0; i < queries; ++i)
                                for (int j = 0; j < refs; ++j) {
                                    const double want = kMeasures[m].fn(attrs, ws->FQueryData.row(i + 1),
                                                                        ws->FRefData.row(j + 1), mask);
                                    ASSERT_EQ(bits(out[i * stride + j]), bits(want))
                                        << simd::isaName(isa) << " " << kMeasures[m].name << " refs=" << refs
                                        << " attrs=" << attrs << " queries=" << queries << " mask=" << mask
                                        << " pair " << i << "," << j;
                                }
                        }
                    }
                }
                std::free(rt);
                std::free(out);
            }
        }
    }
}

// ---- per-class selection ----------------------------------------------------------------

// The sorted list (small K), the heap (large K) and the every-K pass against the literal scan, on
// whole numbers (ties everywhere), on reals, and on values that overflow the sums.
TEST(Selection, FastAndEveryKMatchTheScan)
{
    struct Case {
        const char* name;
        int maxValue; // 0: reals
        double scale;
    } cases[] = {{"ties", 3, 1.0}, {"wide ties", 40, 1.0}, {"reals", 0, 1.0}, {"overflowing", 3, 1e308}};
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        for (int n = 0; n <= 40; ++n) {
            for (int rep = 0; rep < 3; ++rep) {
                std::vector<double> d(static_cast<std::size_t>(n));
                for (double& x : d)
                    x = c.scale * (c.maxValue ? double(rng() % unsigned(c.maxValue + 1))
                                              : std::uniform_real_distribution<double>(0, 10)(rng));
                const int kcap = n + 2;
                std::vector<double> scratch(std::size_t(kcap) + 1), sums(std::size_t(kcap) + 1);
                underEveryVariant([&] {
                    everyKSums(d.data(), n, kcap, sums.data(), scratch.data());
                    for (int K = 1; K <= kcap; ++K) {
                        const double want = scanKSmallestSum(d.data(), n, K, scratch.data());
                        ASSERT_EQ(bits(kSmallestSum(d.data(), n, K, scratch.data())), bits(want))
                            << c.name << " fast n=" << n << " K=" << K;
                        ASSERT_EQ(bits(sums[std::size_t(K)]), bits(want))
                            << c.name << " every K n=" << n << " K=" << K;
                    }
                    // A cap below n keeps only the smallest values; the sums up to it do not
                    // change.
                    const int small = std::max(1, n / 3);
                    everyKSums(d.data(), n, small, sums.data(), scratch.data());
                    for (int K = 1; K <= small; ++K)
                        ASSERT_EQ(bits(sums[std::size_t(K)]),
                                  bits(scanKSmallestSum(d.data(), n, K, scratch.data())))
                            << c.name << " capped at " << small << " n=" << n << " K=" << K;
                });
            }
        }
    }
}

// The lane selections against the literal scan, lane by lane: columns of different values
// side by side in rows wider than the lanes, every K the lanes hold in registers, and every
// K at once with caps below and above the column length.
// The lane sort orders each lane's column whatever it is given, at every size a class can have,
// ties included: its prefix sums add the sorted values smallest first.
TEST(Selection, LaneSortOrdersEveryLaneAtEverySize)
{
    std::mt19937 rng(19);
    underEveryVariant([&] {
        const BoundedKernels& kernels = boundedKernels(simd::active());
        std::vector<int> sizes;
        for (int n = 0; n <= 500; n += n < 70 ? 1 : 43)
            sizes.push_back(n);
        // Classes past 512 objects, whose merges take distances of more than 16 rows' columns.
        sizes.insert(sizes.end(), {513, 1025, 2100, 4500});
        for (int n : sizes) {
            const int kcap = n + 2;
            std::vector<double> d(std::size_t(n) * kLanes + 1, 0.0);
            for (double& x : d)
                x = double(rng() % (n % 2 ? 4u : 1000u)) / 8.0;
            LaneVector<double> sorted(std::size_t(sortedRows(n)) * kLanes, -1.0);
            LaneVector<double> sums(std::size_t(kcap + 1) * kLanes, -1.0);
            kernels.lanesSortedSums(d.data(), kLanes, n, kcap, sums.data(), sorted.data());
            for (int l = 0; l < kLanes; ++l) {
                std::vector<double> want;
                for (int j = 0; j < n; ++j)
                    want.push_back(d[std::size_t(j) * kLanes + std::size_t(l)]);
                std::sort(want.begin(), want.end());
                double sum = 0.0;
                for (int K = 1; K <= kcap; ++K) {
                    if (K <= n)
                        sum = sum + want[std::size_t(K - 1)];
                    ASSERT_EQ(bits(sums[std::size_t(K) * kLanes + std::size_t(l)]), bits(sum))
                        << "n=" << n << " lane " << l << " K=" << K;
                }
            }
        }
    });
}

// The bounded totals hold the K smallest of each lane whichever rows they meet in which order:
// stored rows, and rows made as they are read, which are stored too (without the terms of the
// attributes after, which the scan still adds), at every K and at lengths that are not whole
// groups of rows, with ties and with fewer rows than K.
TEST(Selection, BoundedTotalsAddTheKSmallestOfEveryLane)
{
    constexpr int attrs = 4, attr = 1, qstride = kLanes + 5;
    std::mt19937 rng(23);
    for (const Values kind : {Values::Whole, Values::Real}) {
        for (int tail : {0, 1, 2}) {
            for (int n = 0; n <= 41; ++n) {
                const std::size_t rows = std::size_t(std::max(n, 1));
                std::vector<double> in(rows * kLanes), r(rows * attrs), q(std::size_t(attrs) * qstride);
                std::vector<double> d(rows * 2 * kLanes); // every other row of kLanes
                std::vector<double> made(rows * kLanes), out(rows * kLanes);
                for (double& x : in)
                    x = std::abs(draw(rng, kind));
                for (double& x : r)
                    x = draw(rng, kind);
                for (double& x : q)
                    x = draw(rng, kind);
                std::vector<std::vector<double>> lanes(kLanes);
                for (int j = 0; j < n; ++j)
                    for (int l = 0; l < kLanes; ++l) {
                        const auto term = [&](int a) {
                            const double diff = q[std::size_t(a * qstride + l)] - r[std::size_t(j * attrs + a)];
                            return diff * diff;
                        };
                        double x = in[std::size_t(j * kLanes + l)] + term(attr);
                        made[std::size_t(j * kLanes + l)] = x;
                        for (int s = 1; s <= tail; ++s)
                            x = x + term(attr + s);
                        d[std::size_t(j) * 2 * kLanes + std::size_t(l)] = x;
                        lanes[std::size_t(l)].push_back(x);
                    }
                for (auto& lane : lanes)
                    std::sort(lane.begin(), lane.end());
                const double* tailR[] = {r.data() + attr + 1, r.data() + attr + 2};
                const double* tailQ[] = {q.data() + (attr + 1) * qstride, q.data() + (attr + 2) * qstride};
                const TermRows terms{in.data(), out.data(), r.data() + attr, std::size_t(attrs),
                                     q.data() + attr * qstride, tailR, tailQ, tail};
                const std::string what = " n=" + std::to_string(n) + " tail=" + std::to_string(tail);
                underEveryVariant([&] {
                    const BoundedKernels& kernels = boundedKernels(simd::active());
                    for (int K = 1; K <= kLaneKLimit; ++K) {
                        alignas(64) double stored[kLanes], fromMade[kLanes];
                        kernels.lanesKSmallestTotal(d.data(), 2 * kLanes, n, K, stored);
                        std::fill(out.begin(), out.end(), -1.0);
                        kernels.termsKSmallestTotal(terms, n, K, fromMade);
                        for (int j = 0; j < n; ++j)
                            for (int l = 0; l < kLanes; ++l)
                                ASSERT_EQ(bits(out[std::size_t(j * kLanes + l)]), bits(made[std::size_t(j * kLanes + l)]))
                                    << "row " << j << what << " K=" << K << " lane " << l;
                        for (int l = 0; l < kLanes; ++l) {
                            double want = 0.0;
                            for (int k = 0; k < std::min(n, K); ++k)
                                want = want + lanes[std::size_t(l)][std::size_t(k)];
                            ASSERT_EQ(bits(stored[l]), bits(want)) << "stored" << what << " K=" << K << " lane " << l;
                            ASSERT_EQ(bits(fromMade[l]), bits(want)) << "made" << what << " K=" << K << " lane " << l;
                        }
                    }
                });
            }
        }
    }
}

TEST(Selection, LanesMatchTheScanInEveryLane)
{
    struct Case {
        const char* name;
        int maxValue; // 0: reals
        double scale;
        int dstride;
    } cases[] = {{"ties", 3, 1.0, kLanes},
                 {"wide ties", 40, 1.0, 3 * kLanes},
                 {"reals", 0, 1.0, 2 * kLanes},
                 {"overflowing", 3, 1e308, kLanes},
                 {"infinite", 2, HUGE_VAL, kLanes}};
    std::mt19937 rng(31);
    std::vector<double> column(64), scratch(80);
    for (const Case& c : cases) {
        for (int n = 0; n <= 41; ++n) {
            std::vector<double> d(std::size_t(std::max(n, 1)) * std::size_t(c.dstride));
            for (double& x : d) {
                const double v = c.maxValue ? double(rng() % unsigned(c.maxValue + 1))
                                            : std::uniform_real_distribution<double>(0, 10)(rng);
                x = c.scale * v; // inf * 0 would be NaN, which the lanes do not take
                if (std::isnan(x))
                    x = 0.0;
            }
            auto laneColumn = [&](int l) {
                for (int j = 0; j < n; ++j)
                    column[std::size_t(j)] = d[std::size_t(j) * std::size_t(c.dstride) + std::size_t(l)];
                return column.data();
            };
            underEveryVariant([&] {
                double sums[kLanes];
                for (int K = 1; K <= kLaneKLimit; ++K) {
                    lanesKSmallestSum(d.data(), c.dstride, n, K, sums);
                    for (int l = 0; l < kLanes; ++l)
                        ASSERT_EQ(bits(sums[l]), bits(scanKSmallestSum(laneColumn(l), n, K, scratch.data())))
                            << c.name << " n=" << n << " K=" << K << " lane " << l;
                }
                for (int kcap : {1, std::max(1, n / 3), n + 2}) {
                    std::vector<double> every(std::size_t(kcap + 1) * kLanes), sorted(std::size_t(kcap) * kLanes);
                    lanesEveryKSums(d.data(), c.dstride, n, kcap, every.data(), sorted.data());
                    for (int K = 1; K <= kcap; ++K)
                        for (int l = 0; l < kLanes; ++l)
                            ASSERT_EQ(bits(every[std::size_t(K) * kLanes + std::size_t(l)]),
                                      bits(scanKSmallestSum(laneColumn(l), n, K, scratch.data())))
                                << c.name << " every K, n=" << n << " cap=" << kcap << " K=" << K << " lane " << l;
                }
            });
        }
    }
}

// ---- EvaluatorCore against EvaluateAccuracy ---------------------------------------------

TEST(EvaluatorCore, MatchesReferenceOnRandomSets)
{
    struct Case {
        const char* name;
        SetShape shape;
        Values kind;
        std::uint32_t seed;
    } cases[] = {
        {"two classes", {60, 60, 7, 2}, Values::Real, 1},
        {"two classes, ties", {60, 60, 7, 2}, Values::Whole, 2},
        {"three classes, ties", {45, 90, 5, 3}, Values::Whole, 3},
        {"twenty classes", {120, 40, 4, 20}, Values::Real, 4},
        {"twenty classes, ties", {120, 40, 4, 20}, Values::Whole, 5},
        {"one reference", {1, 9, 3, 2}, Values::Real, 6},
        {"no reference", {0, 9, 3, 2}, Values::Real, 7},
        {"no query", {9, 0, 3, 2}, Values::Real, 8},
        {"wide rows", {33, 21, 100, 3}, Values::Real, 9},
        {"wide rows, ties", {33, 21, 100, 2}, Values::Whole, 10},
        {"a full fold", {500, 23, 6, 2}, Values::Whole, 12},
        {"past the window's objects", {1001, 37, 3, 2}, Values::Whole, 13},
        {"past the window's attributes", {40, 21, 101, 3}, Values::Real, 14},
        {"past the window's attributes, ties", {40, 21, 101, 2}, Values::Whole, 15},
        {"past the window's classes", {150, 40, 4, 21}, Values::Whole, 16},
        {"thirty classes", {300, 64, 5, 30}, Values::Real, 17},
    };
    for (const auto& c : cases) {
        auto ws = randomSets(c.shape, c.kind, c.seed);
        const int largest = largestRefClass(*ws);
        for (const auto& m : kMeasures)
            expectSameAsReference(*ws, m.measure, masksFor(c.shape.attrs, 4, c.seed), {1, 2, 3, 5, largest, largest + 1},
                                  std::string(c.name) + " " + m.name);
    }
}

TEST(EvaluatorCore, MatchesReferenceOnEveryTailSize)
{
    for (int refs = 1; refs <= 17; ++refs)
        for (int attrs = 1; attrs <= 9; ++attrs)
            for (Values kind : {Values::Real, Values::Whole}) {
                const std::uint32_t seed = std::uint32_t(refs * 100 + attrs * 2 + int(kind));
                auto ws = randomSets({refs, 13, attrs, 3}, kind, seed);
                for (const auto& m : kMeasures)
                    expectSameAsReference(*ws, m.measure, masksFor(attrs, 2, seed), {1, 2, 4, refs + 1},
                                          std::string(m.name) + " refs=" + std::to_string(refs) +
                                              " attrs=" + std::to_string(attrs));
            }
}

// Many reference objects: the lane distances are made a tile of query objects at a time, the
// last tile short and ending in a lane tail; a NaN in the last reference object, met after
// every class list is full, gives each query object of every tile a NaN distance that leaves
// its sums finite.
TEST(EvaluatorCore, MatchesReferenceAcrossQueryTiles)
{
    auto ws = randomSets({1100, 2005, 3, 2}, Values::Whole, 19);
    auto spoiled = randomSets({1100, 2005, 3, 2}, Values::Whole, 19);
    spoiled->FRefData(1100, 2) = std::nan("");
    for (const Workspace* w : {ws.get(), spoiled.get()})
        for (const auto& m : kMeasures) {
            const std::string what = std::string(w == ws.get() ? "plain " : "NaN ") + m.name;
            std::vector<VariantEvaluator> variants = evaluatorPerVariant(*w, m.measure);
            for (const std::string& mask : masksFor(3, 1, 19)) {
                for (int K : {1, 5, 16}) {
                    const double literal = EvaluateAccuracy(*w, m.fn, K, mask);
                    for (VariantEvaluator& v : variants)
                        ASSERT_EQ(bits(v.fast.evaluate(K, mask)), bits(literal))
                            << what << " " << simd::isaName(v.isa) << " mask=" << mask << " K=" << K;
                }
                expectEveryKSameAsReference(variants, *w, m.measure, mask, 12, what);
            }
        }
}

// A measure the kernel does not know is called pair by pair, with the same results.
double weightedCity(int n, const double* a, const double* b, const std::string& mask)
{
    double sum = 0.0;
    for (int k = 0; k < n && k < int(mask.size()); ++k)
        if (mask[std::size_t(k)] == '1')
            sum = sum + double(k + 1) * std::fabs(a[k] - b[k]);
    return sum;
}

TEST(EvaluatorCore, MatchesReferenceWithAnyMeasure)
{
    auto ws = randomSets({40, 30, 6, 3}, Values::Whole, 21);
    expectSameAsReference(*ws, weightedCity, masksFor(6, 4, 21), {1, 2, 7, 30}, "weighted city");
}

TEST(EvaluatorCore, MatchesReferenceOnHeartDisease)
{
    BREVOLD_REQUIRE_DATA(path, "heart_disease.tab");
    auto ws = std::make_unique<Workspace>();
    for (int folds : {2, 3}) {
        std::mt19937 rng(std::uint32_t(17 + folds));
        ASSERT_TRUE(loadDataFile(*ws, path, folds, rng).ok());
        for (int f = 1; f <= folds; ++f) {
            AssembleFold(*ws, f, folds);
            for (const auto& m : kMeasures)
                expectSameAsReference(*ws, m.measure, masksFor(ws->FAttrCount, 6, std::uint32_t(f)),
                                      {1, 2, 5, 30, ws->FSmallestClass},
                                      std::string("heart ") + m.name + " folds=" + std::to_string(folds) +
                                          " f=" + std::to_string(f));
        }
    }
}

// The masks of a search worker in its order: the prefix, then the counter least significant
// first.
std::string workerMask(const std::string& prefix, std::uint32_t c, int n)
{
    std::string m = prefix;
    for (int i = 0; i < n; ++i, c >>= 1)
        m += (c & 1u) ? '1' : '0';
    return m;
}

// One evaluator walks masks as a search worker does, thousands of calls on the same working
// memory: every mask of heart with the fixed K of the search, and every K on a share of them.
TEST(EvaluatorCore, MatchesReferenceOverEveryMaskOfASearchOnHeartDisease)
{
    BREVOLD_REQUIRE_DATA(path, "heart_disease.tab");
    auto ws = std::make_unique<Workspace>();
    std::mt19937 rng(3);
    ASSERT_TRUE(loadDataFile(*ws, path, 2, rng).ok());
    AssembleFold(*ws, 2, 2);
    const int n = ws->FAttrCount - 1;
    for (const char* prefix : {"0", "1"}) {
        std::vector<VariantEvaluator> variants = evaluatorPerVariant(*ws, Measure::Cartesian);
        for (std::uint32_t c = 0; c < (1u << n); ++c) {
            const std::string mask = workerMask(prefix, c, n);
            const double literal = EvaluateAccuracy(*ws, CartesianDistance, 5, mask);
            for (VariantEvaluator& v : variants)
                ASSERT_EQ(bits(v.fast.evaluate(5, mask)), bits(literal))
                    << simd::isaName(v.isa) << " mask=" << mask;
            if (c % 331 == 0)
                expectEveryKSameAsReference(variants, *ws, Measure::Cartesian, mask, ws->FSmallestClass, "heart");
        }
    }
}

// The same walk over every mask of random sets whose query counts end in every lane tail,
// with ties everywhere, each K the lanes take, and every K of every mask.
TEST(EvaluatorCore, MatchesReferenceOverEveryMaskOfASearchOnRandomSets)
{
    struct Case {
        SetShape shape;
        Values kind;
        std::vector<int> Ks;
    } cases[] = {
        {{37, 29, 7, 3}, Values::Whole, {1, 3, 16}},
        {{50, 17, 6, 2}, Values::Real, {2, 5, 17}},
        {{23, 8, 6, 4}, Values::Whole, {1, 4, 7}},
        {{64, 33, 5, 20}, Values::Whole, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        auto ws = randomSets(c.shape, c.kind, std::uint32_t(c.shape.queries));
        const int maxK = largestRefClass(*ws) + 1;
        std::vector<double> every(static_cast<std::size_t>(maxK));
        for (const auto& m : kMeasures) {
            underEveryVariant([&] {
                EvaluatorCore fast(*ws, m.measure);
                for (std::uint32_t g = 0; g < (1u << c.shape.attrs); ++g) {
                    const std::string mask = workerMask("", g, c.shape.attrs);
                    const std::string what = std::string(m.name) + " queries=" + std::to_string(c.shape.queries) +
                                             " mask=" + mask;
                    for (int K : c.Ks)
                        ASSERT_EQ(bits(fast.evaluate(K, mask)), bits(EvaluateAccuracy(*ws, m.fn, K, mask)))
                            << what << " K=" << K;
                    fast.evaluateEveryK(mask, maxK, every.data());
                    for (int K = 1; K <= maxK; ++K)
                        ASSERT_EQ(bits(every[std::size_t(K - 1)]), bits(EvaluateAccuracy(*ws, m.fn, K, mask)))
                            << what << " every K, K=" << K;
                }
            });
        }
    }
}

// What an evaluation throws, as a comparable text.
template <typename Fn>
std::string outcomeOf(Fn&& fn)
{
    try {
        const double acc = fn();
        return "accuracy " + std::to_string(bits(acc));
    } catch (const FloatingPointError& e) {
        return std::string("FloatingPointError: ") + e.what();
    } catch (const std::out_of_range& e) {
        return std::string("out_of_range: ") + e.what();
    }
}

// Sums that leave the double range: huge values overflow some K and not others, an infinite held
// distance replaced gives an invalid sum, and NaN data takes the scan path. Each K must throw (or
// not) exactly as the literal evaluation does, and the every-K pass must stop where it stops.
TEST(EvaluatorCore, ThrowsWhatReferenceThrows)
{
    struct Case {
        const char* name;
        double hugeValue;
        double share; // of values that are huge
    } cases[] = {
        {"all overflow", 1e200, 1.0},
        {"some overflow", 1e200, 0.1},
        {"sum of two overflows", 6e153, 0.3},
        {"NaN values", std::nan(""), 0.02},
        {"infinite values", INFINITY, 0.05},
    };
    for (const auto& c : cases) {
        for (std::uint32_t seed = 1; seed <= 4; ++seed) {
            auto ws = randomSets({30, 20, 3, 3}, Values::Real, seed);
            std::mt19937 rng(seed);
            for (int j = 1; j <= 30; ++j)
                for (int a = 1; a <= 3; ++a)
                    if (std::uniform_real_distribution<double>(0, 1)(rng) < c.share)
                        ws->FRefData(j, a) = (rng() % 2 ? 1 : -1) * c.hugeValue;
            for (int i = 1; i <= 20; ++i)
                if (std::uniform_real_distribution<double>(0, 1)(rng) < c.share)
                    ws->FQueryData(i, 1) = c.hugeValue;
            const int maxK = largestRefClass(*ws) + 1;
            for (const auto& m : kMeasures) {
                for (const std::string& mask : masksFor(3, 2, seed)) {
                    underEveryVariant([&] {
                        EvaluatorCore fast(*ws, m.measure);
                        std::vector<double> every(static_cast<std::size_t>(maxK));
                        const EveryKOutcome outcome = fast.sweepEveryK(mask, maxK, every.data());
                        int firstFailing = 0;
                        for (int K = 1; K <= maxK; ++K) {
                            const std::string want = outcomeOf([&] { return EvaluateAccuracy(*ws, m.fn, K, mask); });
                            const std::string what = std::string(c.name) + " " + m.name + " seed=" +
                                                     std::to_string(seed) + " mask=" + mask + " K=" + std::to_string(K);
                            ASSERT_EQ(outcomeOf([&] { return fast.evaluate(K, mask); }), want) << what;
                            if (firstFailing == 0 && want.rfind("accuracy", 0) != 0)
                                firstFailing = K;
                            if (firstFailing == 0) {
                                ASSERT_EQ("accuracy " + std::to_string(bits(every[std::size_t(K - 1)])), want) << what;
                            } else if (firstFailing == K) {
                                ASSERT_EQ(outcomeOf([&]() -> double { throwSumFault(outcome.fault); }), want) << what;
                            }
                        }
                        ASSERT_EQ(outcome.valid, firstFailing ? firstFailing - 1 : maxK) << c.name << " mask=" << mask;
                    });
                }
            }
        }
    }
}

TEST(EvaluatorCore, ThrowsForLabelsOutOfRange)
{
    struct Case {
        const char* name;
        bool inQuery;
        std::int32_t label;
    } cases[] = {{"reference label 0", false, 0}, {"reference label above classes", false, 4},
                 {"query label -1", true, -1}, {"query label above classes", true, 21}};
    for (const auto& c : cases) {
        auto ws = randomSets({10, 10, 2, 3}, Values::Real, 31);
        (c.inQuery ? ws->FQueryLabels[7] : ws->FRefLabels[7]) = c.label;
        const std::string want = outcomeOf([&] { return EvaluateAccuracy(*ws, CartesianDistance, 2, "11"); });
        ASSERT_EQ(want.rfind("out_of_range", 0), 0u) << c.name;
        EvaluatorCore fast(*ws, Measure::Cartesian);
        EXPECT_EQ(outcomeOf([&] { return fast.evaluate(2, "11"); }), want) << c.name;
        double acc[3];
        EXPECT_EQ(outcomeOf([&] {
                      fast.evaluateEveryK("11", 3, acc);
                      return 0.0;
                  }),
                  want)
            << c.name;
    }
}

// Evaluators on several threads share one layout, as a search's workers do; with NaN data
// they all need its row layout, which the first of them to get there makes.
TEST(EvaluatorCore, SharedLayoutServesEvaluatorsOnSeveralThreads)
{
    auto ws = randomSets({40, 30, 5, 3}, Values::Real, 51);
    ws->FRefData(7, 2) = std::nan("");
    ws->FQueryData(3, 4) = std::nan("");
    const std::vector<std::string> masks = masksFor(5, 8, 51);
    for (const auto& m : kMeasures) {
        std::vector<std::string> want;
        for (const std::string& mask : masks)
            for (int K : {1, 3, kLaneKLimit + 1})
                want.push_back(outcomeOf([&] { return EvaluateAccuracy(*ws, m.fn, K, mask); }));
        const auto layout = std::make_shared<const ReferenceLayout>(*ws, m.measure);
        std::vector<std::vector<std::string>> got(4);
        std::vector<std::thread> threads;
        for (std::vector<std::string>& out : got)
            threads.emplace_back([&layout, &masks, &out] {
                EvaluatorCore fast(layout);
                for (const std::string& mask : masks)
                    for (int K : {1, 3, kLaneKLimit + 1})
                        out.push_back(outcomeOf([&] { return fast.evaluate(K, mask); }));
            });
        for (std::thread& t : threads)
            t.join();
        for (const std::vector<std::string>& out : got)
            EXPECT_EQ(out, want) << m.name;
    }
}

// ---- blocks of masks sharing partial sums --------------------------------------------

// Mask v of a block: `mask` with bit i of v at position first + i.
std::string blockMask(std::string mask, int first, int bits, int v)
{
    for (int i = 0; i < bits; ++i)
        mask[std::size_t(first + i)] = (v >> i) & 1 ? '1' : '0';
    return mask;
}

// The masks of a block as lists: in the block's order, where a mask shares any number of first
// attributes with the one before, and depth first as a range walk meets them (attribute lists in
// lexicographic order, each subset after its parent and beside its siblings), one repeated.
std::vector<std::vector<std::string>> blockLists(const std::string& mask, int first, int width)
{
    std::vector<std::string> inOrder;
    for (int v = 0; v < (1 << width); ++v)
        inOrder.push_back(blockMask(mask, first, width, v));
    const auto attrsOf = [](const std::string& m) {
        std::vector<int> a;
        for (std::size_t i = 0; i < m.size(); ++i)
            if (m[i] == '1')
                a.push_back(int(i));
        return a;
    };
    std::vector<std::string> depthFirst = inOrder;
    std::sort(depthFirst.begin(), depthFirst.end(),
              [&](const std::string& a, const std::string& b) { return attrsOf(a) < attrsOf(b); });
    depthFirst.push_back(depthFirst.back());
    return {inOrder, depthFirst};
}

// sweepList of a block's masks against sweepEveryK mask by mask.
void expectSweepListSameAsSweep(std::vector<VariantEvaluator>& variants, const std::string& mask, int first,
                                int width, int maxK, const std::string& what)
{
    for (const std::vector<std::string>& list : blockLists(mask, first, width))
        for (VariantEvaluator& variant : variants) {
            const std::string where = what + " " + simd::isaName(variant.isa) + " every K list";
            const int count = int(list.size());
            std::vector<double> acc(std::size_t(count) * std::size_t(maxK), -1.0);
            std::vector<EveryKOutcome> outcomes(static_cast<std::size_t>(count));
            EXPECT_TRUE(variant.fast.sweepList(maxK, list.data(), count, acc.data(), outcomes.data())) << where;
            std::vector<double> one(static_cast<std::size_t>(maxK), 0.0);
            for (int i = 0; i < count; ++i) {
                const EveryKOutcome outcome = variant.fast.sweepEveryK(list[std::size_t(i)], maxK, one.data());
                ASSERT_EQ(outcomes[std::size_t(i)].valid, outcome.valid) << where << " mask=" << list[std::size_t(i)];
                ASSERT_EQ(outcomes[std::size_t(i)].fault, outcome.fault) << where << " mask=" << list[std::size_t(i)];
                for (int K = 1; K <= outcome.valid; ++K)
                    ASSERT_EQ(bits(acc[std::size_t(i) * std::size_t(maxK) + std::size_t(K - 1)]),
                              bits(one[std::size_t(K - 1)]))
                        << where << " mask=" << list[std::size_t(i)] << " K=" << K;
            }
        }
}

// sweepBlock against sweepEveryK mask by mask, every K, each variant against itself (sweepEveryK
// meets the literal evaluation in the tests above); of large blocks every seventh mask and the
// last. The block's masks as lists too.
void expectSweepBlockSameAsSweep(std::vector<VariantEvaluator>& variants, const std::string& mask, int first,
                                 int width, int maxK, const std::string& what)
{
    expectSweepListSameAsSweep(variants, mask, first, width, maxK, what);
    const int count = 1 << width;
    for (VariantEvaluator& variant : variants) {
        const std::string where = what + " " + simd::isaName(variant.isa) + " every K";
        std::vector<double> acc(std::size_t(count) * std::size_t(maxK), -1.0);
        std::vector<EveryKOutcome> outcomes(static_cast<std::size_t>(count));
        EXPECT_TRUE(variant.fast.sweepBlock(maxK, mask, first, width, acc.data(), outcomes.data())) << where;
        std::vector<double> one(static_cast<std::size_t>(maxK), 0.0);
        for (int v = 0; v < count; ++v) {
            const std::string m = blockMask(mask, first, width, v);
            if (count > 16 && v % 7 != 0 && v != count - 1)
                continue;
            const EveryKOutcome outcome = variant.fast.sweepEveryK(m, maxK, one.data());
            ASSERT_EQ(outcomes[std::size_t(v)].valid, outcome.valid) << where << " mask=" << m;
            ASSERT_EQ(outcomes[std::size_t(v)].fault, outcome.fault) << where << " mask=" << m;
            for (int K = 1; K <= outcome.valid; ++K)
                ASSERT_EQ(bits(acc[std::size_t(v) * std::size_t(maxK) + std::size_t(K - 1)]),
                          bits(one[std::size_t(K - 1)]))
                    << where << " mask=" << m << " K=" << K;
        }
    }
}

// Runs evaluateBlock on every variant's evaluator and compares every mask's outcome, its
// accuracy or the fault it throws, with EvaluateAccuracy's.
void expectBlockSameAsReference(std::vector<VariantEvaluator>& variants, const Workspace& ws, const TestMeasure& dist,
                                int K, const std::string& mask, int first, int width, const std::string& what)
{
    const int count = 1 << width;
    std::vector<std::string> want(std::size_t(count), "");
    for (int v = 0; v < count; ++v)
        want[std::size_t(v)] =
            outcomeOf([&] { return EvaluateAccuracy(ws, dist.fn, K, blockMask(mask, first, width, v)); });
    for (VariantEvaluator& variant : variants) {
        const std::string where = what + " " + simd::isaName(variant.isa);
        std::vector<double> acc(std::size_t(count), -1.0);
        std::vector<SumFault> faults(std::size_t(count), SumFault::None);
        EXPECT_TRUE(variant.fast.evaluateBlock(K, mask, first, width, acc.data(), faults.data())) << where;
        for (int v = 0; v < count; ++v) {
            const SumFault fault = faults[std::size_t(v)];
            const std::string got = fault != SumFault::None
                                        ? outcomeOf([&]() -> double { throwSumFault(fault); })
                                        : "accuracy " + std::to_string(bits(acc[std::size_t(v)]));
            EXPECT_EQ(got, want[std::size_t(v)]) << where << " mask=" << blockMask(mask, first, width, v);
        }
    }
    for (const std::vector<std::string>& list : blockLists(mask, first, width))
        for (VariantEvaluator& variant : variants) {
            const std::string where = what + " " + simd::isaName(variant.isa) + " list";
            const int n = int(list.size());
            std::vector<double> acc(std::size_t(n), -1.0);
            std::vector<SumFault> faults(std::size_t(n), SumFault::None);
            EXPECT_TRUE(variant.fast.evaluateList(K, list.data(), n, acc.data(), faults.data())) << where;
            for (int i = 0; i < n; ++i) {
                const SumFault fault = faults[std::size_t(i)];
                const std::string got = fault != SumFault::None
                                            ? outcomeOf([&]() -> double { throwSumFault(fault); })
                                            : "accuracy " + std::to_string(bits(acc[std::size_t(i)]));
                EXPECT_EQ(got, outcomeOf([&] { return EvaluateAccuracy(ws, dist.fn, K, list[std::size_t(i)]); }))
                    << where << " mask=" << list[std::size_t(i)];
            }
        }
    // Every K costs more: its blocks are checked where they are small.
    if (width <= 6)
        expectSweepBlockSameAsSweep(variants, mask, first, width, largestRefClass(ws) + 2, what);
}

// Blocks at the start, middle and end of the mask, with selected attributes before and after
// the free ones, on sets whose sizes end in every lane tail: every mask answered, bit for bit.
TEST(EvaluatorCoreBlock, MatchesReferenceOnRandomSets)
{
    struct Case {
        SetShape shape;
        Values kind;
    } cases[] = {
        {{1, 1, 3, 2}, Values::Real},      {{7, 9, 5, 2}, Values::Whole},    {{9, 17, 6, 3}, Values::Real},
        {{33, 8, 7, 2}, Values::Whole},    {{40, 13, 9, 20}, Values::Whole}, {{0, 5, 4, 2}, Values::Real},
        {{12, 0, 4, 2}, Values::Real},     {{135, 31, 8, 2}, Values::Whole},
        // Past the window's objects and classes.
        {{1001, 9, 6, 21}, Values::Whole},
    };
    for (const auto& c : cases) {
        const std::uint32_t seed = std::uint32_t(c.shape.refs * 31 + c.shape.queries);
        auto ws = randomSets(c.shape, c.kind, seed);
        const int A = c.shape.attrs;
        std::mt19937 rng(seed);
        for (const auto& m : kMeasures) {
            std::vector<VariantEvaluator> variants = evaluatorPerVariant(*ws, m.measure);
            for (int K : {1, 2, 5, 16}) {
                const struct {
                    int first, bits;
                } blocks[] = {{0, A}, {1, A - 2}, {A - 1, 1}, {2, 0}, {A / 2, A - A / 2}};
                for (const auto& b : blocks) {
                    const std::string mask = randomMask(rng, A);
                    const std::string what = std::string(m.name) + " refs=" + std::to_string(c.shape.refs) +
                                             " queries=" + std::to_string(c.shape.queries) + " K=" + std::to_string(K) +
                                             " first=" + std::to_string(b.first) + " bits=" + std::to_string(b.bits);
                    expectBlockSameAsReference(variants, *ws, m.measure, K, mask, b.first, b.bits, what);
                }
            }
        }
    }
}

// A search worker's blocks on heart: prefix "1", 8 free attributes, the rest fixed.
TEST(EvaluatorCoreBlock, MatchesReferenceOnHeartDisease)
{
    BREVOLD_REQUIRE_DATA(path, "heart_disease.tab");
    auto ws = std::make_unique<Workspace>();
    std::mt19937 rng(5);
    ASSERT_TRUE(loadDataFile(*ws, path, 2, rng).ok());
    AssembleFold(*ws, 1, 2);
    for (const auto& m : kMeasures) {
        std::vector<VariantEvaluator> variants = evaluatorPerVariant(*ws, m.measure);
        for (const char* mask : {"1000000000000", "1000000000101", "0111111111111"})
            expectBlockSameAsReference(variants, *ws, m.measure, 5, mask, 1, 8, std::string(m.name) + " " + mask);
        expectSweepBlockSameAsSweep(variants, "1000000000101", 4, 6, largestRefClass(*ws) + 2, m.name);
    }
}

// Data that is not finite: masks meeting NaN or a sum that is not finite, which the shared
// walk cannot take, still get the literal evaluation's accuracy or fault.
TEST(EvaluatorCoreBlock, AnswersMasksWithFaultsAsTheReference)
{
    struct Case {
        const char* name;
        double value;
        int attr; // the attribute (from 1) holding it
    } cases[] = {
        {"NaN in a free attribute", std::nan(""), 3},
        {"NaN in a fixed attribute", std::nan(""), 6},
        {"overflowing value", 1e308, 2},
        {"infinite value", INFINITY, 4},
        {"finite data", 1.0, 2},
    };
    for (const auto& c : cases) {
        auto ws = randomSets({30, 20, 6, 3}, Values::Real, 41);
        ws->FRefData(4, c.attr) = c.value;
        for (int i = 1; i <= 20; i += 2)
            ws->FQueryData(i, c.attr) = -c.value;
        for (const auto& m : kMeasures) {
            std::vector<VariantEvaluator> variants = evaluatorPerVariant(*ws, m.measure);
            expectBlockSameAsReference(variants, *ws, m.measure, 3, "000001", 1, 4, std::string(c.name) + " " + m.name);
        }
    }
}

// Sums decide without the literal evaluation's order only where their bounds hold: no step rounds
// for small multiples of one power of two, and nothing decides once a sum could leave the range.
TEST(SumBounds, ExactOnlyWhereNoStepRoundsAndUsableOnlyInRange)
{
    struct Case {
        const char* name;
        double low, high; // the attribute's values, in both sets
        bool cartesianUsable, cartesianExact, cityExact;
    } cases[] = {
        {"small whole numbers", -3.0, 564.0, true, true, true},
        {"halves and quarters", 0.25, 7.5, true, true, true},
        {"2^50 beside halves", 0.0, 0x1p50, true, false, false},
        {"tenths", 0.0, 0.1, true, false, false},
        {"whole numbers whose squares pass 2^53", 1.0, 1e9, true, false, true},
        {"squares past the double range", 0.0, 1e200, false, false, false},
        {"infinite value", 0.0, INFINITY, false, false, false},
    };
    for (const auto& c : cases) {
        auto ws = std::make_unique<Workspace>();
        ws->FAttrCount = 2;
        ws->FClassCount = 2;
        ws->FFoldSize = 4;
        ws->FQueryCount = 2;
        for (int j = 1; j <= 4; ++j) {
            ws->FRefData(j, 1) = j % 2 ? c.low : c.high;
            ws->FRefData(j, 2) = 0.5;
            ws->FRefLabels[j] = 1 + j % 2;
        }
        for (int i = 1; i <= 2; ++i) {
            ws->FQueryData(i, 1) = c.low;
            ws->FQueryData(i, 2) = 1.0;
            ws->FQueryLabels[i] = i;
        }
        const int attrs[] = {0, 1};
        const SumBounds cartesian = sumBounds(ReferenceLayout(*ws, Measure::Cartesian), attrs, 2);
        const SumBounds city = sumBounds(ReferenceLayout(*ws, Measure::City), attrs, 2);
        EXPECT_EQ(cartesian.usable, c.cartesianUsable) << c.name;
        EXPECT_EQ(cartesian.exact, c.cartesianExact) << c.name;
        EXPECT_EQ(city.exact, c.cityExact) << c.name;
        EXPECT_EQ(cartesian.unit == 0.0, c.cartesianExact || !c.cartesianUsable) << c.name;
        const SumBounds none = sumBounds(ReferenceLayout(*ws, Measure::Cartesian), attrs, 0);
        EXPECT_TRUE(none.usable && none.exact) << c.name;
    }
}

// Sums that only rounding tells apart. From the query 0, class 1 meets 0.1, 0.3 and then zeros,
// class 2 meets 0.1 and then zeros: for K of 2 up to the zeros, the K smallest add up to 0 in both
// classes, but the literal evaluation's class 1 sum keeps what (0.1 + 0.3) - 0.3 - 0.1 rounds to,
// just above 0, so it predicts class 2 where the exact sums would tie and give class 1. Every fast
// path must follow the literal evaluation there, for one K open or many.
TEST(EvaluatorCore, FollowsTheReferenceWhereRoundingDecides)
{
    // With a third class far away the classes are compared one after another, not as a pair.
    for (int classes : {2, 3}) {
        auto ws = std::make_unique<Workspace>();
        ws->FAttrCount = 1;
        ws->FClassCount = classes;
        std::vector<std::pair<double, int>> refs = {{0.1, 1}, {0.1, 2}, {0.3, 1}};
        for (int z = 0; z < 6; ++z) {
            refs.push_back({0.0, 1});
            refs.push_back({0.0, 2});
        }
        if (classes == 3)
            refs.insert(refs.begin() + 1, {{9.0, 3}, {8.0, 3}});
        ws->FFoldSize = int(refs.size());
        for (int j = 1; j <= ws->FFoldSize; ++j) {
            ws->FRefData(j, 1) = refs[std::size_t(j - 1)].first;
            ws->FRefLabels[j] = refs[std::size_t(j - 1)].second;
        }
        // Queries at 0 and a few elsewhere, so a lane group holds open and settled lanes.
        ws->FQueryCount = 13;
        for (int i = 1; i <= ws->FQueryCount; ++i) {
            ws->FQueryData(i, 1) = i % 4 == 0 ? 0.25 : 0.0;
            ws->FQueryLabels[i] = i % 4 == 0 ? 1 : 2;
        }
        for (const auto& m : kMeasures) {
            const std::string what = std::string(m.name) + ", " + std::to_string(classes) + " classes";
            for (int K = 2; K <= 7; ++K)
                ASSERT_EQ(predictClasses(*ws, m.fn, K, "1")[0], 2) << what << " K=" << K;
            expectSameAsReference(*ws, m.measure, {"1"}, {1, 2, 3, 5, 8}, what);
            std::vector<VariantEvaluator> variants = evaluatorPerVariant(*ws, m.measure);
            for (int K : {1, 2, 5})
                expectBlockSameAsReference(variants, *ws, m.measure, K, "0", 0, 1, what);
        }
    }
}

// What the lanes cannot take (K above their limit, another measure) is evaluated mask by mask,
// and a stop ends the block unanswered, even where every mask would be evaluated alone.
TEST(EvaluatorCoreBlock, AnswersWhatTheWalkCannotTakeAndStops)
{
    auto ws = randomSets({30, 20, 5, 2}, Values::Real, 43);
    std::vector<VariantEvaluator> cartesian = evaluatorPerVariant(*ws, Measure::Cartesian);
    expectBlockSameAsReference(cartesian, *ws, Measure::Cartesian, kLaneKLimit + 1, "00000", 0, 5, "large K");
    std::vector<VariantEvaluator> weighted = evaluatorPerVariant(*ws, weightedCity);
    expectBlockSameAsReference(weighted, *ws, weightedCity, 3, "00000", 0, 5, "other measure");

    const std::atomic<bool> stop{true};
    for (VariantEvaluator& v : cartesian) {
        for (int K : {3, kLaneKLimit + 1}) {
            double acc[8];
            SumFault faults[8];
            EXPECT_FALSE(v.fast.evaluateBlock(K, "00000", 0, 3, acc, faults, &stop)) << simd::isaName(v.isa);
            std::vector<double> every(8);
            EveryKOutcome outcomes[8];
            EXPECT_FALSE(v.fast.sweepBlock(1, "00000", 0, 3, every.data(), outcomes, &stop)) << simd::isaName(v.isa);
            const std::string list[] = {"10000", "11000", "10100"};
            EXPECT_FALSE(v.fast.evaluateList(K, list, 3, acc, faults, &stop)) << simd::isaName(v.isa);
            EXPECT_FALSE(v.fast.sweepList(1, list, 3, every.data(), outcomes, &stop)) << simd::isaName(v.isa);
        }
    }
}

// ---- runs against literal twins ---------------------------------------------------------

// Records what a run tells its observer; the clock stands still so reports compare.
class RecordingObserver : public RunObserver {
public:
    RecordingObserver(int stopAfterCalls, bool logK) : stopAfter_(stopAfterCalls), logK_(logK) {}
    double now() override { return 45000.5; }
    void sweepStarted(double t) override { calls.push_back("start " + std::to_string(t)); }
    void foldStarted(int f) override { calls.push_back("fold " + std::to_string(f)); }
    void beforeK(int f, int K) override { calls.push_back("beforeK " + std::to_string(f) + " " + std::to_string(K)); }
    bool logEachK() override
    {
        // Toggles part way through, as a user may tick and untick "Loguj".
        ++logAsks_;
        return logK_ ? logAsks_ % 7 != 3 : false;
    }
    bool stopRequested() override
    {
        calls.push_back("stop?");
        return stopAfter_ > 0 && ++stopAsks_ >= stopAfter_;
    }
    std::vector<std::string> calls;

private:
    int stopAfter_;
    bool logK_;
    int logAsks_ = 0;
    int stopAsks_ = 0;
};

struct RunRecord {
    std::vector<std::string> lines;
    std::vector<std::string> calls;
    std::string thrown;
};

// A run's report (with ',' as the decimal separator), its observer's calls and what it threw.
template <typename Run>
RunRecord record(Run&& run, int stopAfter, bool logK)
{
    RunRecord r;
    VectorSink sink;
    Report report(sink, ',');
    RecordingObserver observer(stopAfter, logK);
    try {
        run(report, observer);
    } catch (const std::exception& e) {
        r.thrown = e.what();
    }
    r.lines = sink.lines;
    r.calls = observer.calls;
    return r;
}

void expectSameRecord(const RunRecord& got, const RunRecord& want, const std::string& what)
{
    EXPECT_EQ(got.thrown, want.thrown) << what;
    EXPECT_EQ(got.calls, want.calls) << what;
    ASSERT_EQ(got.lines.size(), want.lines.size()) << what;
    for (std::size_t i = 0; i < got.lines.size(); ++i)
        ASSERT_EQ(got.lines[i], want.lines[i]) << what << " line " << i + 1;
}

// A data set dealt into folds by hand, for runs on data the reader would not give; object
// (f - 1) * foldSize + p of the raw table is place p of fold f, for leave-one-out.
std::unique_ptr<Workspace> randomFolds(int folds, int foldSize, int attrs, int classes, double huge,
                                       std::uint32_t seed)
{
    auto ws = std::make_unique<Workspace>();
    std::mt19937 rng(seed);
    ws->FAttrCount = attrs;
    ws->FFoldSize = foldSize;
    ws->FClassCount = classes;
    std::vector<int> perClass(std::size_t(classes) + 1, 0);
    for (int f = 1; f <= folds; ++f)
        for (int p = 1; p <= foldSize; ++p) {
            for (int a = 1; a <= attrs; ++a)
                ws->FFoldData(p, a, f) = rng() % 10 == 0 ? huge : draw(rng, Values::Whole);
            const int c = 1 + int(rng() % unsigned(classes));
            ws->FFoldLabels(p, f) = c;
            ++perClass[std::size_t(c)];
            const int object = (f - 1) * foldSize + p;
            std::copy_n(ws->FFoldData.row(p, f), attrs, ws->FRawData.row(object));
            ws->FRawLabels[object] = c;
        }
    ws->FSmallestClass = *std::min_element(perClass.begin() + 1, perClass.end());
    return ws;
}

TEST(Runs, SweepAndFixedKReportAsLiteralRuns)
{
    struct Case {
        const char* name;
        int folds;
        double huge; // 0: ordinary values
        int stopAfter;
        bool logK;
        std::uint32_t seed;
        Evaluation evaluation{};
        const char* refusal = nullptr; // what the Cartesian sweep throws, where the case is about it
    } cases[] = {
        {"two folds", 2, 0, 0, true, 1},
        {"three folds, no K lines", 3, 0, 0, false, 2},
        {"stop at K = 4 of fold 1", 3, 0, 4, true, 3},
        {"stop at the first K", 2, 0, 1, true, 4},
        {"stop in fold 2", 2, 0, 30, true, 5},
        {"sums overflow at some K", 2, 6e153, 0, true, 6},
        {"sums overflow from K = 1", 2, 1e200, 0, true, 7},
        // The vote rules on distances that are not finite, on each protocol and its own path.
        {"vote: distances overflow", 2, 1e200, 0, true, 8, {{Measure::Cartesian, Rule::Vote}}, "Floating point overflow."},
        {"weighted: distances NaN", 2, std::nan(""), 0, true, 9, {{Measure::Cartesian, Rule::Weighted}}, "Invalid floating point operation."},
        {"vote, k-fold: distances NaN", 3, std::nan(""), 0, true, 10, {{Measure::Cartesian, Rule::Vote, Scaling::None}, Protocol::KFold},
         "Invalid floating point operation."},
        {"weighted, k-fold, z-scores overflow", 2, 1.7e308, 0, true, 11,
         {{Measure::Cartesian, Rule::Weighted, Scaling::ZScore}, Protocol::KFold}, "Invalid floating point operation."},
        {"weighted, leave-one-out: distances overflow", 2, 1e200, 0, true, 12,
         {{Measure::Cartesian, Rule::Weighted, Scaling::None}, Protocol::LeaveOneOut}, "Floating point overflow."},
        {"vote, leave-one-out: distances NaN", 2, std::nan(""), 0, true, 13,
         {{Measure::Cartesian, Rule::Vote, Scaling::None}, Protocol::LeaveOneOut}, "Invalid floating point operation."},
        {"vote, leave-one-out, z-scores overflow", 2, 1.7e308, 0, true, 14,
         {{Measure::Cartesian, Rule::Vote, Scaling::ZScore}, Protocol::LeaveOneOut}, "Invalid floating point operation."},
    };
    for (const auto& c : cases) {
        for (const auto& m : everyMeasure()) {
            const std::string what = std::string(c.name) + " " + m.name;
            auto fastWs = randomFolds(c.folds, 40, 4, 3, c.huge, c.seed);
            auto literalWs = randomFolds(c.folds, 40, 4, 3, c.huge, c.seed);
            RunSettings settings;
            settings.folds = c.folds;
            settings.mask = "1101";
            settings.evaluation = c.evaluation;
            settings.evaluation.measure = m.measure;
            settings.evaluation.objects = c.folds * 40;
            FoldResultList fastResults, literalResults;
            LiteralFoldEvaluator literalEvaluator;
            const RunRecord literal = record(
                [&](Report& r, RunObserver& o) {
                    runKSweep(*literalWs, literalResults, settings, r, o, literalEvaluator);
                },
                c.stopAfter, c.logK);
            // City-block sums of these values stay finite.
            if (c.refusal && m.measure == Measure::Cartesian) {
                EXPECT_EQ(literal.thrown, c.refusal) << what;
            }
            underEveryVariant([&] {
                const RunRecord fast = record(
                    [&](Report& r, RunObserver& o) { runKSweep(*fastWs, fastResults, settings, r, o); },
                    c.stopAfter, c.logK);
                expectSameRecord(fast, literal, what + " sweep");
            });
            for (int K : {1, 3, 5}) {
                const RunRecord literalK = record(
                    [&](Report& r, RunObserver& o) {
                        runFixedK(*literalWs, literalResults, settings, K, r, o, literalEvaluator);
                    },
                    0, true);
                underEveryVariant([&] {
                    const RunRecord fastK = record(
                        [&](Report& r, RunObserver& o) { runFixedK(*fastWs, fastResults, settings, K, r, o); }, 0,
                        true);
                    expectSameRecord(fastK, literalK, what + " fixed K=" + std::to_string(K));
                });
            }
        }
    }
}

TEST(Runs, SweepReportsAsLiteralSweepOnHeartDisease)
{
    BREVOLD_REQUIRE_DATA(path, "heart_disease.tab");
    for (int folds : {2, 5}) {
        auto fastWs = std::make_unique<Workspace>();
        auto literalWs = std::make_unique<Workspace>();
        std::mt19937 rngA{std::uint32_t(folds)}, rngB{std::uint32_t(folds)};
        ASSERT_TRUE(loadDataFile(*fastWs, path, folds, rngA).ok());
        ASSERT_TRUE(loadDataFile(*literalWs, path, folds, rngB).ok());
        for (const auto& m : everyMeasure()) {
            RunSettings settings;
            settings.folds = folds;
            settings.mask = "1110111011011";
            settings.evaluation.measure = m.measure;
            FoldResultList a, b;
            LiteralFoldEvaluator literalEvaluator;
            const RunRecord literal = record(
                [&](Report& r, RunObserver& o) { runKSweep(*literalWs, b, settings, r, o, literalEvaluator); }, 0,
                true);
            underEveryVariant([&] {
                const RunRecord fast =
                    record([&](Report& r, RunObserver& o) { runKSweep(*fastWs, a, settings, r, o); }, 0, true);
                expectSameRecord(fast, literal,
                                 std::string("heart sweep ") + m.name + " folds=" + std::to_string(folds));
            });
        }
    }
}

} // namespace
} // namespace brevold
