#include "boundedselection.h"

#include "metric.h"

#include <algorithm>

namespace brevold {

int sortedRows(int n)
{
    int size = 16;
    while (size < n)
        size *= 2;
    return size;
}

namespace {

// The kernels over lane types L (simd::Wide, Halves or Quarters), one instantiation per
// instruction set.
template <typename L>
struct BoundedBodies {
    using V8 = typename L::V;
    [[gnu::always_inline]] static V8 load8(const double* p) { return simd::load<V8>(p); }
    [[gnu::always_inline]] static void store8(double* p, const V8& v) { simd::store(p, v); }

// No NaN and never -0.0 among distances: the lane min and max pick whole values.
[[gnu::always_inline]] static V8 min8(V8 a, V8 b) { return simd::select(b < a, b, a); }
[[gnu::always_inline]] static V8 max8(V8 a, V8 b) { return simd::select(a < b, b, a); }

// The K smallest sorted in K registers per lane, +inf in places not yet filled; inserting x
// drops the largest: new[k] = min(old[k], max(old[k - 1], x)).
template <int K>
struct HeldK {
    V8 held[K];

    [[gnu::always_inline]] HeldK()
    {
#pragma GCC unroll 16
        for (int k = 0; k < K; ++k)
            held[k] = V8{} + __builtin_inf();
    }
    // From the top down, so each place reads the one below before it changes.
    [[gnu::always_inline]] void insert(V8 x)
    {
#pragma GCC unroll 16
        for (int k = K - 1; k >= 1; --k)
            held[k] = min8(held[k], max8(held[k - 1], x));
        held[0] = min8(held[0], x);
    }
    // The sum of the n < K or K smallest, smallest first.
    [[gnu::always_inline]] V8 total(int n) const
    {
        V8 sum = V8{};
#pragma GCC unroll 16
        for (int k = 0; k < K; ++k)
            if (k < n)
                sum = sum + held[k];
        return sum;
    }
};

// Row j of a lane matrix in memory.
struct StoredRows {
    const double* d;
    std::size_t ds;
    [[gnu::always_inline]] V8 operator()(int j) const { return load8(d + std::size_t(j) * ds); }
};

// Row j of a TermRows, made with addTerms' operations in its order and stored, then its tail
// terms added.
struct MadeRows {
    const double* in;
    double* out;
    const double* r;
    std::size_t rstride;
    V8 qa;
    const double* const* tailR;
    const double* const* tailQ;
    int tail;
    [[gnu::always_inline]] V8 operator()(int j) const
    {
        const V8 diff = qa - r[std::size_t(j) * rstride];
        V8 row = load8(in + std::size_t(j) * kLanes) + SquaredMetric::term(diff, 0);
        store8(out + std::size_t(j) * kLanes, row);
        for (int s = 0; s < tail; ++s)
            row = row + SquaredMetric::term(load8(tailQ[s]) - tailR[s][std::size_t(j) * rstride], 0);
        return row;
    }
};

[[gnu::always_inline]] static void order(V8& a, V8& b)
{
    const V8 low = min8(a, b);
    b = max8(a, b);
    a = low;
}

// The K smallest through groups of four rows, each sorted: if the r-th smallest of a group is
// among the K smallest of all, so are the r-th smallest of every group below it, each with r - 1
// more, so it is among the K / r smallest r-th values. Holding only those, K / 1 + K / 2 + K / 3
// + K / 4 places in all, costs a row about two thirds of the lane operations of holding every
// row in K places. The values held are whole distances, so the K smallest come out the same.
// Below K = 4 the groups save nothing; above kGroupedKLimit their code, unrolled per K, per
// kind of rows and per instruction set, would take minutes to compile.
static constexpr int kGroupedKLimit = 8;

template <int K, typename Rows>
[[gnu::always_inline]] static void lanesTotal(const Rows& rows, int n, double* sums)
{
    HeldK<K> held;
    if constexpr (K < 4 || K > kGroupedKLimit) {
        for (int j = 0; j < n; ++j)
            held.insert(rows(j));
    } else {
        HeldK<K / 2> second;
        HeldK<K / 3> third;
        HeldK<K / 4> fourth;
        auto group = [&](V8 a, V8 b, V8 c, V8 d) __attribute__((always_inline)) {
            order(a, b);
            order(c, d);
            order(a, c);
            order(b, d);
            order(b, c);
            held.insert(a);
            second.insert(b);
            third.insert(c);
            fourth.insert(d);
        };
        int j = 0;
        for (; j + 4 <= n; j += 4)
            group(rows(j), rows(j + 1), rows(j + 2), rows(j + 3));
        if (j < n) {
            const V8 inf = V8{} + __builtin_inf();
            group(rows(j), j + 1 < n ? rows(j + 1) : inf, j + 2 < n ? rows(j + 2) : inf, inf);
        }
#pragma GCC unroll 16
        for (int k = 0; k < K / 2; ++k)
            held.insert(second.held[k]);
#pragma GCC unroll 16
        for (int k = 0; k < K / 3; ++k)
            held.insert(third.held[k]);
#pragma GCC unroll 16
        for (int k = 0; k < K / 4; ++k)
            held.insert(fourth.held[k]);
    }
    store8(sums, held.total(n));
}

template <typename Rows>
[[gnu::always_inline]] static void kSmallestTotal(const Rows& rows, int n, int K, double* sums)
{
    switch (K) {
#define BREVOLD_TOTAL_CASE(k)                                                                                          \
    case k:                                                                                                            \
        return lanesTotal<k>(rows, n, sums);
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
        break;
    }
}

[[gnu::always_inline]] static void lanesKSmallestTotalOf(const double* d, int dstride, int n, int K, double* sums)
{
    kSmallestTotal(StoredRows{d, std::size_t(dstride)}, n, K, sums);
}

[[gnu::always_inline]] static void termsKSmallestTotalOf(const TermRows& t, int n, int K, double* sums)
{
    kSmallestTotal(MadeRows{t.in, t.out, t.r, t.rstride, load8(t.q), t.tailR, t.tailQ, t.tail}, n, K, sums);
}

// The lane sort: bitonic, every comparator putting the smaller value first, over a power of
// two of rows padded with +inf. Stages whose pairs lie within 16 rows run on tiles of 16 rows
// held in registers; the others on columns of rows 16 apart, or in memory.
static constexpr int kTile = 16;

// Rows i and i + d of r[0..G) for every i with bit d clear, for d = D, D / 2, ..., 1.
template <int G, int D>
[[gnu::always_inline]] static void halfCleaners(V8* r)
{
#pragma GCC unroll 8
    for (int d = D; d >= 1; d /= 2)
#pragma GCC unroll 16
        for (int i = 0; i < G; ++i)
            if ((i & d) == 0)
                order(r[i], r[i + d]);
}

// The tile sort's stage for blocks of K rows: each block's first half against its second
// reversed, then the half cleaners below K / 2. K is a template argument so that every loop
// has constant bounds, as its unroll annotations need at any optimisation level.
template <int K>
[[gnu::always_inline]] static void sortStage(V8* r)
{
#pragma GCC unroll 16
    for (int b = 0; b < kTile; b += K)
#pragma GCC unroll 16
        for (int x = 0; x < K / 2; ++x)
            order(r[b + x], r[b + K - 1 - x]);
    if constexpr (K >= 4)
        halfCleaners<kTile, K / 4>(r);
}

// Sorts r[0..kTile) ascending.
[[gnu::always_inline]] static void sortTile(V8* r)
{
    static_assert(kTile == 16);
    sortStage<2>(r);
    sortStage<4>(r);
    sortStage<8>(r);
    sortStage<16>(r);
}

// Loads G rows `step` rows apart, cleans them with distances D..1, stores them back.
template <int G, int D>
[[gnu::always_inline]] static void cleanRows(double* s, std::size_t step)
{
    V8 r[G];
#pragma GCC unroll 16
    for (int i = 0; i < G; ++i)
        r[i] = load8(s + std::size_t(i) * step * kLanes);
    halfCleaners<G, D>(r);
#pragma GCC unroll 16
    for (int i = 0; i < G; ++i)
        store8(s + std::size_t(i) * step * kLanes, r[i]);
}

// The bitonic merges of rows s[0..size) whose tiles of kTile rows are each sorted, rows n.. +inf;
// size a power of two, at least 2 * kTile. Those rows stay a suffix of +inf through every
// stage, so a compare-exchange whose upper row lies there changes nothing and is left out, with
// the tiles and column groups that lie there whole. The last stage's tiles go to lastTile(t, r)
// in order, not back to s.
template <typename LastTile>
[[gnu::always_inline]] static void bitonicMerges(double* s, int n, int size, LastTile lastTile)
{
    for (int k = 2 * kTile; k <= size; k *= 2) {
        // The first stage of each merge pairs row x with its mirror in the block.
        for (int b = 0; b + k / 2 < n; b += k)
            for (int x = std::max(0, b + k - n); x < k / 2; ++x) {
                double* lo = s + std::size_t(b + x) * kLanes;
                double* hi = s + std::size_t(b + k - 1 - x) * kLanes;
                V8 a = load8(lo);
                V8 c = load8(hi);
                order(a, c);
                store8(lo, a);
                store8(hi, c);
            }
        // Then distances k / 4 down to kTile: those past 8 * kTile a pair of rows at a time, the
        // rest down columns of rows kTile apart, up to 16 rows of a column at a time: a distance
        // of 8 * kTile or less never leaves 16 of them.
        for (int d = k / 4; d > 8 * kTile; d /= 2)
            for (int b = 0; b + d < n; b += 2 * d)
                for (int x = 0; x < d && b + x + d < n; ++x) {
                    double* lo = s + std::size_t(b + x) * kLanes;
                    double* hi = s + std::size_t(b + x + d) * kLanes;
                    V8 a = load8(lo);
                    V8 c = load8(hi);
                    order(a, c);
                    store8(lo, a);
                    store8(hi, c);
                }
        const int column = k / kTile; // rows of one column in a block
        for (int b = 0; b < n && column >= 4; b += k)
            for (int c = 0; c < kTile; ++c)
                for (int t = 0; t < column && b + c + t * kTile < n; t += 16) {
                    double* base = s + std::size_t(b + c + t * kTile) * kLanes;
                    if (column == 4)
                        cleanRows<4, 1>(base, kTile);
                    else if (column == 8)
                        cleanRows<8, 2>(base, kTile);
                    else if (column == 16)
                        cleanRows<16, 4>(base, kTile);
                    else
                        cleanRows<16, 8>(base, kTile);
                }
        // Distances below kTile stay within a tile.
        for (int t = 0; t < n; t += kTile) {
            double* base = s + std::size_t(t) * kLanes;
            V8 r[kTile];
#pragma GCC unroll 16
            for (int i = 0; i < kTile; ++i)
                r[i] = load8(base + std::size_t(i) * kLanes);
            halfCleaners<kTile, kTile / 2>(r);
            if (k == size) {
                lastTile(t, r);
                continue;
            }
#pragma GCC unroll 16
            for (int i = 0; i < kTile; ++i)
                store8(base + std::size_t(i) * kLanes, r[i]);
        }
    }
}

[[gnu::always_inline]] static void lanesSortedSumsOf(const double* d, int dstride, int n, int kcap, double* sums,
                                                     double* sorted)
{
    const std::size_t ds = std::size_t(dstride);
    const int size = sortedRows(n);
    const V8 inf = V8{} + __builtin_inf();
    // Prefix sums, tile by tile as the sorted rows come.
    const int last = n < kcap ? n : kcap;
    V8 sum = V8{};
    auto prefix = [&](int t, const V8* r) __attribute__((always_inline)) {
#pragma GCC unroll 16
        for (int i = 0; i < kTile; ++i)
            if (t + i < last) {
                sum = sum + r[i];
                store8(sums + std::size_t(t + i + 1) * kLanes, sum);
            }
    };
    // Each tile sorted straight from the distances, +inf past the last.
    for (int t = 0; t < n; t += kTile) {
        V8 r[kTile];
#pragma GCC unroll 16
        for (int i = 0; i < kTile; ++i)
            r[i] = t + i < n ? load8(d + std::size_t(t + i) * ds) : inf;
        sortTile(r);
        if (size == kTile) {
            prefix(t, r);
            continue;
        }
#pragma GCC unroll 16
        for (int i = 0; i < kTile; ++i)
            store8(sorted + std::size_t(t + i) * kLanes, r[i]);
    }
    if (size > kTile) {
        // Column groups reach into the whole tiles past the last row.
        for (int j = (n + kTile - 1) / kTile * kTile; j < size; ++j)
            store8(sorted + std::size_t(j) * kLanes, inf);
        bitonicMerges(sorted, n, size, prefix);
    }
    for (int K = last + 1; K <= kcap; ++K)
        store8(sums + std::size_t(K) * kLanes, sum);
}

};

constexpr BoundedKernels kernelsOf(simd::Isa isa)
{
    using W = BoundedBodies<simd::Wide>;
    using H = BoundedBodies<simd::Halves>;
    using Q = BoundedBodies<simd::Quarters>;
    return {simd::Variants<W::lanesKSmallestTotalOf, H::lanesKSmallestTotalOf, Q::lanesKSmallestTotalOf>::of(isa),
            simd::Variants<W::lanesSortedSumsOf, H::lanesSortedSumsOf, Q::lanesSortedSumsOf>::of(isa),
            simd::Variants<W::termsKSmallestTotalOf, H::termsKSmallestTotalOf, Q::termsKSmallestTotalOf>::of(isa)};
}

constexpr auto kByIsa = simd::perIsa(kernelsOf);

} // namespace

const BoundedKernels& boundedKernels(simd::Isa isa) { return kByIsa[std::size_t(isa)]; }

const double* OpenLanes::column(const double* d, std::size_t stride, int l, int c)
{
    column_.resize(std::size_t(std::max(sets_.largestClass(), 1)));
    const double* from = d + std::size_t(sets_.classStart(c)) * stride + std::size_t(l);
    for (int j = 0; j < sets_.classSize(c); ++j)
        column_[std::size_t(j)] = from[std::size_t(j) * stride];
    return column_.data();
}

int OpenLanes::prediction(const double* d, std::size_t stride, int l, int K)
{
    held_.resize(std::size_t(std::max(sets_.largestClass(), 1)));
    int predicted = 1;
    double best = 0.0;
    for (int c = 1; c <= sets_.classes(); ++c) {
        const double sum = select_.kSmallestSum(column(d, stride, l, c), sets_.classSize(c), K, held_.data());
        if (c == 1 || sum < best) {
            best = sum;
            predicted = c;
        }
    }
    return predicted;
}

void OpenLanes::predictionsEveryK(const double* d, std::size_t stride, int l, int kcap)
{
    const std::size_t ks = std::size_t(kcap) + 1;
    sums_.resize((std::size_t(sets_.classes()) + 1) * ks);
    sorted_.resize(ks);
    predicted_.resize(ks);
    for (int c = 1; c <= sets_.classes(); ++c) {
        double* s = sums_.data() + std::size_t(c) * ks;
        select_.everyKSums(column(d, stride, l, c), sets_.classSize(c), kcap, s, sorted_.data());
        for (int K = 1; K <= kcap; ++K)
            if (c == 1 || s[K] < sums_[std::size_t(predicted_[std::size_t(K)]) * ks + std::size_t(K)])
                predicted_[std::size_t(K)] = c;
    }
}

void OpenLanes::settle(const double* d, std::size_t stride, const LaneGroup& group, int slots, int fixedK,
                       const std::int64_t* unsure, int* correct)
{
    auto isOpen = [&](int k, int l) { return unsure[std::size_t(k) * kLanes + std::size_t(l)] != 0; };
    for (int l = 0; l < group.lanes; ++l) {
        int open = 0;
        for (int k = 1; k <= slots; ++k)
            open += isOpen(k, l);
        if (open == 0)
            continue;
        const int label = int(group.labels[l]);
        if (fixedK == 0 && open > 4) {
            predictionsEveryK(d, stride, l, slots);
            for (int k = 1; k <= slots; ++k)
                if (isOpen(k, l))
                    correct[k] += predicted_[std::size_t(k)] == label;
            continue;
        }
        for (int k = 1; k <= slots; ++k)
            if (isOpen(k, l))
                correct[k] += prediction(d, stride, l, fixedK > 0 ? fixedK : k) == label;
    }
}

} // namespace brevold
