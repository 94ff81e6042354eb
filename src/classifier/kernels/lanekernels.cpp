/*
 * Works on the sums and distances of kLanes query objects at once: it adds up partial distances,
 * checks class sums for finiteness and counts correct predictions, either outright or only where
 * error bounds settle them. Each body is written once over a lane type, instantiated for three
 * vector widths, and picked by instruction set and measure through laneKernels. The kernels hold
 * no state; sums, labels and tallies pass through the caller's arrays. In the lane walk sumsFinite
 * must pass before tally is called, as tally compares sums without checking them.
 */
#include "lanekernels.h"

#include "metric.h"
#include "selection.h"

#include <cfloat>

namespace brevold {
namespace {

// The kernels over lane types L (simd::Wide, Halves or Quarters), one instantiation per
// instruction set.
template <typename L>
struct LaneBodies {
    using V8 = typename L::V;
    using I8 = typename L::I;
    [[gnu::always_inline]] static V8 load8(const double* p) { return simd::load<V8>(p); }
    [[gnu::always_inline]] static void store8(double* p, const V8& v) { simd::store(p, v); }

// Vectors go in and out through memory: the variants of one function share the plain ABI.
[[gnu::always_inline]] static bool sumsFiniteOf(const double* sums, std::size_t laneClass, int classes, int kcap,
                                                const std::int64_t* validLanes)
{
    const I8 magnitude = I8{} + 0x7fffffffffffffffll;
    I8 valid;
    std::memcpy(&valid, validLanes, sizeof valid);
    // Starting from the valid lanes keeps the others at 0 throughout, so whatever their sums hold
    // cannot fail the comparison at the end.
    I8 finite = valid;
    for (int c = 1; c <= classes; ++c) {
        for (int K = 1; K <= kcap; ++K) {
            const V8 x = load8(sums + std::size_t(c) * laneClass + std::size_t(K) * kLanes);
            const V8 size = (V8)((I8)x & magnitude);
            // With the sign bit masked off, one ordered comparison rejects both infinities and
            // NaN, since a comparison with NaN is false.
            finite &= size <= DBL_MAX;
        }
    }
    for (int l = 0; l < kLanes; ++l)
        if (finite[l] != valid[l])
            return false;
    return true;
}

// Class 1 is read without a check, so there must be at least one class. The strict comparison lets
// a later class win only with a smaller sum, which gives ties to the lowest class: sums 2.0, 1.5,
// 1.5 predict class 2.
[[gnu::always_inline]] static void tallyOf(const double* sums, std::size_t laneClass, int classes, int kcap,
                                           const std::int64_t* laneLabels, std::int64_t* correct)
{
    I8 labels;
    std::memcpy(&labels, laneLabels, sizeof labels);
    for (int K = 1; K <= kcap; ++K) {
        V8 best = load8(sums + laneClass + std::size_t(K) * kLanes);
        I8 predicted = I8{} + 1;
        for (int c = 2; c <= classes; ++c) {
            const V8 x = load8(sums + std::size_t(c) * laneClass + std::size_t(K) * kLanes);
            const I8 smaller = x < best;
            best = simd::select(smaller, x, best);
            predicted = simd::select(smaller, I8{} + c, predicted);
        }
        I8 count;
        std::memcpy(&count, correct + std::size_t(K) * kLanes, sizeof count);
        count -= predicted == labels; // true is -1
        std::memcpy(correct + std::size_t(K) * kLanes, &count, sizeof count);
    }
}

// Keeps, for each K, the smallest sum with its bound and the lowest value any other class could
// reach; a lane is settled when the two ranges do not meet. At least one class is required. Every
// slot of unsure from 1 to kcap is written, zeros included, so the caller need not clear it.
[[gnu::always_inline]] static bool tallyBoundedOf(const double* sums, std::size_t laneClass, int classes, int kcap,
                                                  const std::int64_t* laneLabels, const std::int64_t* validLanes,
                                                  const double* err, bool exact, int* correct,
                                                  std::int64_t* unsure)
{
    I8 labels;
    I8 valid;
    std::memcpy(&labels, laneLabels, sizeof labels);
    std::memcpy(&valid, validLanes, sizeof valid);
    const V8 inf = V8{} + __builtin_inf();
    I8 anyOpen = I8{};
    if (classes == 2) {
        // Two classes: the prediction is class 2 where its sum is below class 1's, and sure where
        // they lie further apart than both bounds.
        const I8 magnitude = I8{} + 0x7fffffffffffffffll;
        // Both bounds grow with K + 1, so they can be added once. With 0.001 for each class and K
        // = 3 the sums must differ by more than 0.008: 1.000 and 1.010 are settled, 1.000 and
        // 1.005 stay open.
        const double both = err[1] + err[2];
        for (int K = 1; K <= kcap; ++K) {
            const V8 x1 = load8(sums + laneClass + std::size_t(K) * kLanes);
            const V8 x2 = load8(sums + 2 * laneClass + std::size_t(K) * kLanes);
            const I8 predicted = simd::select(x2 < x1, I8{} + 2, I8{} + 1);
            const V8 apart = (V8)((I8)(x2 - x1) & magnitude);
            const I8 sure = exact ? I8{} - 1 : I8(apart > both * double(K + 1));
            // Matching lanes are -1, so their sum is minus the number of correct predictions.
            // Invalid lanes need no masking here because their label -1 matches no class.
            correct[K] -= int(simd::laneSum((predicted == labels) & sure));
            const I8 open = valid & ~sure;
            std::memcpy(unsure + std::size_t(K) * kLanes, &open, sizeof open);
            anyOpen |= open;
        }
        // The two-class loop has done every K, so the general loop below must not count them
        // again.
        kcap = 0;
    }
    for (int K = 1; K <= kcap; ++K) {
        const double widen = double(K + 1);
        V8 best = load8(sums + laneClass + std::size_t(K) * kLanes);
        V8 bestErr = V8{} + err[1] * widen;
        I8 predicted = I8{} + 1;
        V8 others = inf; // the lowest any other class's sum may truly be
        for (int c = 2; c <= classes; ++c) {
            const V8 x = load8(sums + std::size_t(c) * laneClass + std::size_t(K) * kLanes);
            const V8 e = V8{} + err[c] * widen;
            const I8 smaller = x < best;
            // Whichever class loses this comparison joins the others at its lower bound: the old
            // best when x displaces it, x otherwise. Sums 5, 3, 4 with widened bounds of 0.1 take
            // others from infinity to 4.9 and then 3.9.
            const V8 low = simd::select(smaller, best - bestErr, x - e);
            others = simd::select(low < others, low, others);
            best = simd::select(smaller, x, best);
            bestErr = simd::select(smaller, e, bestErr);
            predicted = simd::select(smaller, I8{} + c, predicted);
        }
        // Continuing that example, 3 + 0.1 is below 3.9, so class 2 is sure. With a single class
        // others stays infinite and any finite sum is sure.
        const I8 sure = exact ? I8{} - 1 : I8(best + bestErr < others);
        correct[K] -= int(simd::laneSum((predicted == labels) & sure));
        const I8 open = valid & ~sure;
        std::memcpy(unsure + std::size_t(K) * kLanes, &open, sizeof open);
        anyOpen |= open;
    }
    std::int64_t any = 0;
    for (int l = 0; l < kLanes; ++l)
        any |= anyOpen[l];
    return any != 0;
}

// Up to kTermChunk attributes in one pass, their query values held in registers.
static constexpr int kTermChunk = 4;

// Each pair adds its terms one after another in the order of attrs. Floating-point addition is not
// associative, so regrouping them could change the last bits of a distance. N is a template
// argument, which gives the inner loops a fixed length to unroll.
template <typename Metric, bool HasIn, int N>
[[gnu::always_inline]] static void addTermsChunk(const double* in, double* out, int refs, const double* r,
                                                 std::size_t rstride, std::size_t astride, const double* q,
                                                 std::size_t qstride, const int* attrs)
{
    const I8 magnitude = I8{} + kMagnitudeBits;
    V8 qa[N];
    const double* ra[N];
#pragma GCC unroll 4
    for (int s = 0; s < N; ++s) {
        qa[s] = load8(q + std::size_t(attrs[s]) * qstride);
        ra[s] = r + std::size_t(attrs[s]) * astride;
    }
#pragma GCC unroll 2
    for (int pos = 0; pos < refs; ++pos) {
        V8 v = HasIn ? load8(in + std::size_t(pos) * kLanes) : V8{};
#pragma GCC unroll 4
        for (int s = 0; s < N; ++s) {
            // One reference value is spread over all lanes and subtracted from kLanes query
            // values.
            const V8 diff = qa[s] - ra[s][std::size_t(pos) * rstride];
            v = v + Metric::term(diff, magnitude);
        }
        store8(out + std::size_t(pos) * kLanes, v);
    }
}

// Turns the run-time count into the template argument; n must be 1 to 4, as the default case takes
// anything else for 4.
template <typename Metric, bool HasIn>
[[gnu::always_inline]] static void addTermsUpTo4(const double* in, double* out, int refs, const double* r,
                                                 std::size_t rstride, std::size_t astride, const double* q,
                                                 std::size_t qstride, const int* attrs, int n)
{
    switch (n) {
    case 1:
        return addTermsChunk<Metric, HasIn, 1>(in, out, refs, r, rstride, astride, q, qstride, attrs);
    case 2:
        return addTermsChunk<Metric, HasIn, 2>(in, out, refs, r, rstride, astride, q, qstride, attrs);
    case 3:
        return addTermsChunk<Metric, HasIn, 3>(in, out, refs, r, rstride, astride, q, qstride, attrs);
    default:
        return addTermsChunk<Metric, HasIn, 4>(in, out, refs, r, rstride, astride, q, qstride, attrs);
    }
}

// Storing a partial sum and loading it again keeps its bits, so long attribute lists go a chunk
// at a time, each pass adding its terms to what the one before stored.
template <typename Metric>
[[gnu::always_inline]] static void addTermsOf(const double* in, double* out, int refs, const double* r,
                                              std::size_t rstride, std::size_t astride, const double* q,
                                              std::size_t qstride, const int* attrs, int n)
{
    // With no attributes the result is still written, as a copy of in or as zeros.
    if (n <= 0) {
        for (int pos = 0; pos < refs; ++pos)
            store8(out + std::size_t(pos) * kLanes, in ? load8(in + std::size_t(pos) * kLanes) : V8{});
        return;
    }
    for (int s = 0; s < n; s += kTermChunk) {
        const int chunk = n - s < kTermChunk ? n - s : kTermChunk;
        // Only the first pass reads in; later ones continue from out, which works because a row is
        // loaded before it is stored. Ten attributes go as 4, 4 and 2. Without in, the first pass
        // starts from zero and loads nothing.
        if (in || s > 0)
            addTermsUpTo4<Metric, true>(s > 0 ? out : in, out, refs, r, rstride, astride, q, qstride, attrs + s,
                                        chunk);
        else
            addTermsUpTo4<Metric, false>(nullptr, out, refs, r, rstride, astride, q, qstride, attrs + s, chunk);
    }
}

};

// The initialisers are positional and must follow the order of LaneKernels' members. Only addTerms
// depends on the measure; the other three are the same functions for every Metric.
template <typename Metric>
constexpr LaneKernels kernelsOf(simd::Isa isa)
{
    using W = LaneBodies<simd::Wide>;
    using H = LaneBodies<simd::Halves>;
    using Q = LaneBodies<simd::Quarters>;
    return {simd::Variants<W::sumsFiniteOf, H::sumsFiniteOf, Q::sumsFiniteOf>::of(isa),
            simd::Variants<W::tallyOf, H::tallyOf, Q::tallyOf>::of(isa),
            simd::Variants<W::tallyBoundedOf, H::tallyBoundedOf, Q::tallyBoundedOf>::of(isa),
            simd::Variants<W::template addTermsOf<Metric>, H::template addTermsOf<Metric>,
                           Q::template addTermsOf<Metric>>::of(isa)};
}

// One table per measure, indexed by the instruction set's value.
template <typename Metric>
constexpr auto kByIsa = simd::perIsa(kernelsOf<Metric>);

} // namespace

// Maps the run-time measure to its Metric type, then picks the entry for isa. The tables have
// static storage, so the reference stays valid and an evaluator can keep its address.
const LaneKernels& laneKernels(simd::Isa isa, Measure m)
{
    return withMetric(m, [isa](auto metric) -> const LaneKernels& {
        return kByIsa<decltype(metric)>[std::size_t(isa)];
    });
}

} // namespace brevold
