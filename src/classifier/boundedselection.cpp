/*
 * Sums the smallest distances within each reference class, for one K or every K up to a cap, and
 * predicts the class with the smallest sum. The lane kernels handle a whole vector of columns at
 * once, are cloned per instruction set and are fetched through boundedKernels; the sorting one
 * replays a comparator list in the format sortingNetwork builds. The lane predictions treat a
 * single column instead, gathering it class by class for the SelectionKernels. All scratch arrays
 * belong to the caller.
 */
#include "boundedselection.h"

#include <algorithm>

namespace brevold {

using simd::load8;
using simd::store8;
using simd::V8;

std::vector<std::uint16_t> sortingNetwork(int n)
{
    // Batcher's odd-even merge sort: p is the length of the sorted runs, k the distance compared,
    // and the division test keeps both ends inside one block of 2p. For n = 4 the pairs are (0,1)
    // (2,3) (0,2) (1,3) (1,2). n below 2 gives none, and indices must fit 16 bits.
    std::vector<std::uint16_t> pairs;
    for (int p = 1; p < n; p *= 2)
        for (int k = p; k >= 1; k /= 2)
            for (int j = k % p; j + k < n; j += 2 * k)
                for (int i = 0; i < std::min(k, n - j - k); ++i)
                    if ((i + j) / (2 * p) == (i + j + k) / (2 * p)) {
                        pairs.push_back(std::uint16_t(i + j));
                        pairs.push_back(std::uint16_t(i + j + k));
                    }
    return pairs;
}

namespace {

// No NaN and never -0.0 among distances: the lane min and max pick whole values.
[[gnu::always_inline]] inline V8 min8(V8 a, V8 b) { return b < a ? b : a; }
// On a tie min8 and max8 both return a, which loses nothing because the two values are identical.
[[gnu::always_inline]] inline V8 max8(V8 a, V8 b) { return a < b ? b : a; }

// The K smallest sorted in K registers per lane, +inf in places not yet filled; inserting x
// drops the largest: new[k] = min(old[k], max(old[k - 1], x)).
template <int K>
struct HeldK {
    V8 held[K];

    // Starting from +inf lets the first K distances enter by the same min and max as later ones,
    // with no count to keep.
    [[gnu::always_inline]] HeldK()
    {
#pragma GCC unroll 16
        for (int k = 0; k < K; ++k)
            held[k] = V8{} + __builtin_inf();
    }
    [[gnu::always_inline]] void insert(V8 x)
    {
        // Keeps the old value of the place below, which the loop has already overwritten.
        // Inserting 4 into 2, 5, 9 gives 2, then min(5, max(2, 4)) = 4, then min(9, max(5, 4)) =
        // 5, and 9 drops out.
        V8 prev = held[0];
        held[0] = min8(held[0], x);
#pragma GCC unroll 16
        for (int k = 1; k < K; ++k) {
            const V8 cur = held[k];
            held[k] = min8(cur, max8(prev, x));
            prev = cur;
        }
    }
    // The sum of the n < K or K smallest, smallest first.
    [[gnu::always_inline]] V8 total(int n) const
    {
        // Places from n on still hold +inf and would spoil the sum, so they are skipped.
        V8 sum = V8{};
#pragma GCC unroll 16
        for (int k = 0; k < K; ++k)
            if (k < n)
                sum = sum + held[k];
        return sum;
    }
};

template <int K>
[[gnu::always_inline]] inline void lanesTotal(const double* d, std::size_t ds, int n, double* sums)
{
    HeldK<K> held;
    for (int j = 0; j < n; ++j)
        held.insert(load8(d + std::size_t(j) * ds));
    store8(sums, held.total(n));
}

[[gnu::always_inline]] inline void lanesKSmallestTotalOf(const double* d, int dstride, int n, int K, double* sums)
{
    const std::size_t ds = std::size_t(dstride);
    // Turns the runtime K into a template argument, which fixes the number of registers and lets
    // the loops unroll fully.
    switch (K) {
#define BREVOLD_TOTAL_CASE(k)                                                                                          \
    case k:                                                                                                            \
        return lanesTotal<k>(d, ds, n, sums);
        BREVOLD_TOTAL_CASE(1)
        BREVOLD_TOTAL_CASE(2)
        BREVOLD_TOTAL_CASE(3)
        BREVOLD_TOTAL_CASE(4)
        BREVOLD_TOTAL_CASE(5)
        BREVOLD_TOTAL_CASE(6)
        BREVOLD_TOTAL_CASE(7)
        BREVOLD_TOTAL_CASE(8)
        BREVOLD_TOTAL_CASE(9)
        BREVOLD_TOTAL_CASE(10)
        BREVOLD_TOTAL_CASE(11)
        BREVOLD_TOTAL_CASE(12)
        BREVOLD_TOTAL_CASE(13)
        BREVOLD_TOTAL_CASE(14)
        BREVOLD_TOTAL_CASE(15)
        BREVOLD_TOTAL_CASE(16)
#undef BREVOLD_TOTAL_CASE
    default:
        // A K outside 1..16 leaves `sums` unwritten, so callers have to stay in that range.
        break;
    }
}

[[gnu::always_inline]] inline void lanesSortedSumsOf(const double* d, int dstride, int n, const std::uint16_t* net,
                                                     int pairs, int kcap, double* sums, double* sorted)
{
    const std::size_t ds = std::size_t(dstride);
    // Sorting happens in this packed copy, n rows of kLanes doubles, and the distances stay
    // untouched.
    for (int j = 0; j < n; ++j)
        store8(sorted + std::size_t(j) * kLanes, load8(d + std::size_t(j) * ds));
    // `pairs` counts comparators, so `net` holds twice as many entries. The list must have been
    // built for this n, or the rows end up unsorted.
    for (int p = 0; p < pairs; ++p) {
        double* a = sorted + std::size_t(net[2 * p]) * kLanes;
        double* b = sorted + std::size_t(net[2 * p + 1]) * kLanes;
        const V8 x = load8(a);
        const V8 y = load8(b);
        store8(a, min8(x, y));
        store8(b, max8(x, y));
    }
    V8 sum = V8{};
    const int last = n < kcap ? n : kcap;
    int K = 1;
    for (; K <= last; ++K) {
        sum = sum + load8(sorted + std::size_t(K - 1) * kLanes);
        store8(sums + std::size_t(K) * kLanes, sum);
    }
    // A K beyond the class size repeats the full sum: distances 3 and 1 with kcap 4 give 1, 4, 4,
    // 4. Row 0 is never written.
    for (; K <= kcap; ++K)
        store8(sums + std::size_t(K) * kLanes, sum);
}

constexpr BoundedKernels kernelsOf(simd::Isa isa)
{
    return {simd::Clones<lanesKSmallestTotalOf>::of(isa), simd::Clones<lanesSortedSumsOf>::of(isa)};
}

constexpr auto kByIsa = simd::perIsa(kernelsOf);

} // namespace

const BoundedKernels& boundedKernels(simd::Isa isa) { return kByIsa[std::size_t(isa)]; }

namespace {

const double* gatherColumn(const ReferenceLayout& sets, const double* d, std::size_t stride, int l, int c,
                           double* column)
{
    // The objects of a class lie in consecutive rows, so one lane's values are `stride` apart.
    const double* from = d + std::size_t(sets.classStart(c)) * stride + std::size_t(l);
    for (int j = 0; j < sets.classSize(c); ++j)
        column[j] = from[std::size_t(j) * stride];
    return column;
}

} // namespace

int lanePrediction(const ReferenceLayout& sets, const SelectionKernels& select, const double* d, std::size_t stride,
                   int l, int K, double* column, double* held)
{
    int predicted = 1;
    double best = 0.0;
    for (int c = 1; c <= sets.classes(); ++c) {
        const int n = sets.classSize(c);
        const double sum = select.kSmallestSum(gatherColumn(sets, d, stride, l, c, column), n, K, held);
        // Strictly smaller, so a tie goes to the lower class: sums 4, 3, 3 predict class 2.
        if (c == 1 || sum < best) {
            best = sum;
            predicted = c;
        }
    }
    return predicted;
}

void lanePredictionsEveryK(const ReferenceLayout& sets, const SelectionKernels& select, const double* d,
                           std::size_t stride, int l, int kcap, double* column, double* sums, double* sorted,
                           int* predicted)
{
    // One extra place per row allows indexing by K directly. With kcap 3, class 2 starts at 8, and
    // `sums` needs (classes + 1) * (kcap + 1) doubles.
    const std::size_t ks = std::size_t(kcap) + 1;
    for (int c = 1; c <= sets.classes(); ++c) {
        double* s = sums + std::size_t(c) * ks;
        select.everyKSums(gatherColumn(sets, d, stride, l, c, column), sets.classSize(c), kcap, s, sorted);
        // predicted[K] also locates the best sum so far, which is why the rows of earlier classes
        // must survive until the last class is done.
        for (int K = 1; K <= kcap; ++K)
            if (c == 1 || s[K] < sums[std::size_t(predicted[K]) * ks + std::size_t(K)])
                predicted[K] = c;
    }
}

} // namespace brevold
