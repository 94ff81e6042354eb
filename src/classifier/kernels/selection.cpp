#include "selection.h"

#include <algorithm>
#include <cstring>

namespace brevold {

using simd::load8;
using simd::store8;
using simd::V8;

double scanKSmallestSum(const double* d, int n, int K, double* held)
{
    int count = 0;
    double sum = 0.0;
    for (int j = 0; j < n; ++j) {
        const double x = d[j];
        if (count < K) {
            held[count++] = x;
            sum = sum + x;
            continue;
        }
        int p = 0;
        for (int i = 1; i < K; ++i)
            if (held[i] > held[p])
                p = i;
        if (x < held[p]) {
            sum = (sum + x) - held[p];
            held[p] = x;
        }
    }
    return sum;
}

namespace {

// Puts x in place of the heap's largest value.
void replaceLargest(double* heap, int size, double x)
{
    int i = 0;
    for (;;) {
        int c = 2 * i + 1;
        if (c >= size)
            break;
        if (c + 1 < size && heap[c + 1] > heap[c])
            ++c;
        if (!(heap[c] > x))
            break;
        heap[i] = heap[c];
        i = c;
    }
    heap[i] = x;
}

// Small K keeps the held values sorted in a short list: replacing the largest is then one
// branch-free pass, new[k] = min(old[k], max(old[k - 1], x)), with no unpredictable branch.
constexpr int kSortedListLimit = 16;

void replaceLargestSorted(double* held, int K, double x)
{
    double prev = held[0];
    held[0] = std::min(held[0], x);
    for (int k = 1; k < K; ++k) {
        const double cur = held[k];
        held[k] = std::min(cur, std::max(prev, x));
        prev = cur;
    }
}

// The bodies below are compiled once per instruction set (simd::Clones), each whole.
[[gnu::always_inline]] inline double kSmallestSumOf(const double* d, int n, int K, double* held)
{
    const int fill = std::min(n, K);
    double sum = 0.0;
    for (int j = 0; j < fill; ++j) {
        sum = sum + d[j];
        held[j] = d[j];
    }
    if (n <= K)
        return sum;
    const bool sortedList = K <= kSortedListLimit;
    if (sortedList)
        std::sort(held, held + K);
    else
        std::make_heap(held, held + K);
    double largest = sortedList ? held[K - 1] : held[0];
    auto replace = [&](double x) {
        if (sortedList) {
            replaceLargestSorted(held, K, x);
            largest = held[K - 1];
        } else {
            replaceLargest(held, K, x);
            largest = held[0];
        }
    };
    int j = K;
    // Replacements are rare once the list holds near neighbours: find the next one eight
    // distances at a time without a branch per distance.
    while (j + 8 <= n) {
        unsigned below = 0;
        for (int k = 0; k < 8; ++k)
            below |= unsigned(d[j + k] < largest) << k;
        if (below == 0) {
            j += 8;
            continue;
        }
        j += __builtin_ctz(below);
        const double x = d[j++];
        sum = (sum + x) - largest;
        replace(x);
    }
    for (; j < n; ++j) {
        const double x = d[j];
        if (x < largest) {
            sum = (sum + x) - largest;
            replace(x);
        }
    }
    return sum;
}

// How many of sorted[0..n) are <= x, with no branch on the data: a vector count for short
// lists, a binary search for long ones.
int countNotAbove(const double* sorted, int n, double x)
{
    if (n <= 64) {
        int count = 0;
        for (int k = 0; k < n; ++k)
            count += sorted[k] <= x;
        return count;
    }
    const double* base = sorted;
    while (n > 1) {
        const int half = n / 2;
        base = base[half] <= x ? base + half : base;
        n -= half;
    }
    return int(base - sorted) + (*base <= x);
}

[[gnu::always_inline]] inline void everyKSumsOf(const double* d, int n, int kcap, double* sums, double* sorted)
{
    double running = 0.0; // the sum of every K still filling
    int held = 0;         // sorted[0..held) are the smallest min(j, kcap) distances met
    for (int j = 0; j < n; ++j) {
        const double x = d[j];
        if (j >= 1 && j <= kcap)
            sums[j] = running; // K = j has just become full
        const int below = countNotAbove(sorted, held, x);
        if (below < kcap) {
            // Shift the held values above x up by one and, for each K whose largest held value
            // that was, replace it; eight K at a time, from the top so nothing is read after
            // it is overwritten.
            int K = held;
            for (; K - 8 >= below; K -= 8) {
                const V8 largest = load8(sorted + K - 8);
                store8(sorted + K - 7, largest);
                store8(sums + K - 7, (load8(sums + K - 7) + x) - largest);
            }
            for (; K > below; --K) {
                const double largest = sorted[K - 1];
                sorted[K] = largest;
                sums[K] = (sums[K] + x) - largest;
            }
            sorted[below] = x;
            if (held < kcap)
                ++held;
        }
        running = running + x;
    }
    for (int K = std::max(n, 1); K <= kcap; ++K)
        sums[K] = running;
}

static_assert(sizeof(V8) == kLanes * sizeof(double));

// The lane kernels over lane types L (simd::Wide, Halves or Quarters), one instantiation per
// instruction set.
template <typename L>
struct LaneSelection {
    using V8 = typename L::V;
    [[gnu::always_inline]] static V8 load8(const double* p) { return simd::load<V8>(p); }
    [[gnu::always_inline]] static void store8(double* p, const V8& v) { simd::store(p, v); }

// Distances have no NaN and are never -0.0, so equal values have equal bits and the lane
// min and max pick the very values the scalar ones do.
[[gnu::always_inline]] static V8 min8(V8 a, V8 b) { return simd::select(b < a, b, a); }
[[gnu::always_inline]] static V8 max8(V8 a, V8 b) { return simd::select(a < b, b, a); }

// Fixed K: the held values sorted in K registers per lane; inserting x and dropping the largest
// is new[k] = min(old[k], max(old[k - 1], x)), a no-op for lanes where x is not below the
// largest. Empty places hold +inf, so the first K distances fill the list the same way.
template <int K>
[[gnu::always_inline]] static void lanesFixed(const double* d, std::size_t ds, int n, double* sums)
{
    V8 held[K];
    const V8 inf = V8{} + __builtin_inf();
#pragma GCC unroll 16
    for (int k = 0; k < K; ++k)
        held[k] = inf;
    auto insert = [&](V8 x) __attribute__((always_inline)) {
        V8 prev = held[0];
        held[0] = min8(held[0], x);
#pragma GCC unroll 16
        for (int k = 1; k < K; ++k) {
            const V8 cur = held[k];
            held[k] = min8(cur, max8(prev, x));
            prev = cur;
        }
    };
    V8 sum = V8{};
    const int fill = n < K ? n : K;
    int j = 0;
    for (; j < fill; ++j) {
        const V8 x = load8(d + std::size_t(j) * ds);
        sum = sum + x;
        insert(x);
    }
    for (; j < n; ++j) {
        const V8 x = load8(d + std::size_t(j) * ds);
        const V8 largest = held[K - 1];
        const V8 replaced = (sum + x) - largest;
        sum = simd::select(x < largest, replaced, sum);
        insert(x);
    }
    store8(sums, sum);
}

[[gnu::always_inline]] static void lanesKSmallestSumOf(const double* d, int dstride, int n, int K, double* sums)
{
    const std::size_t ds = std::size_t(dstride);
    switch (K) {
#define BREVOLD_LANES_CASE(k)                                                                                          \
    case k:                                                                                                            \
        return lanesFixed<k>(d, ds, n, sums);
        BREVOLD_LANES_CASE(1)
        BREVOLD_LANES_CASE(2)
        BREVOLD_LANES_CASE(3)
        BREVOLD_LANES_CASE(4)
        BREVOLD_LANES_CASE(5)
        BREVOLD_LANES_CASE(6)
        BREVOLD_LANES_CASE(7)
        BREVOLD_LANES_CASE(8)
        BREVOLD_LANES_CASE(9)
        BREVOLD_LANES_CASE(10)
        BREVOLD_LANES_CASE(11)
        BREVOLD_LANES_CASE(12)
        BREVOLD_LANES_CASE(13)
        BREVOLD_LANES_CASE(14)
        BREVOLD_LANES_CASE(15)
        BREVOLD_LANES_CASE(16)
#undef BREVOLD_LANES_CASE
    default:
        break;
    }
}

// Every K per lane: sorted[k] holds the (k + 1)-th smallest distance met so far (+inf while
// fewer were met), which is the largest held value of the full list for K = k + 1. One pass
// over k both updates K = k + 1's sum and inserts x into the sorted list.
[[gnu::always_inline]] static void lanesEveryKSumsOf(const double* d, int dstride, int n, int kcap, double* sums,
                                                     double* sorted)
{
    const std::size_t ds = std::size_t(dstride);
    const V8 inf = V8{} + __builtin_inf();
    for (int k = 0; k < kcap; ++k)
        store8(sorted + std::size_t(k) * kLanes, inf);
    V8 running = V8{}; // the sum of every K still filling
    for (int j = 0; j < n; ++j) {
        const V8 x = load8(d + std::size_t(j) * ds);
        if (j >= 1 && j <= kcap)
            store8(sums + std::size_t(j) * kLanes, running); // K = j has just become full
        const int full = j < kcap ? j : kcap;                 // K = 1..full replace
        V8 prev = x;                                          // max(old[k - 1], x) with old[-1] = -inf
        int k = 0;
        for (; k < full; ++k) {
            double* sk = sorted + std::size_t(k) * kLanes;
            double* sumK = sums + std::size_t(k + 1) * kLanes;
            const V8 largest = load8(sk);
            const V8 sum = load8(sumK);
            store8(sumK, simd::select(x < largest, (sum + x) - largest, sum));
            store8(sk, min8(largest, prev));
            prev = max8(largest, x);
        }
        if (k < kcap) // the first empty place takes max(old[k - 1], x)
            store8(sorted + std::size_t(k) * kLanes, prev);
        running = running + x;
    }
    for (int K = n > 1 ? n : 1; K <= kcap; ++K)
        store8(sums + std::size_t(K) * kLanes, running);
}

};

constexpr SelectionKernels kernelsOf(simd::Isa isa)
{
    using W = LaneSelection<simd::Wide>;
    using H = LaneSelection<simd::Halves>;
    using Q = LaneSelection<simd::Quarters>;
    return {simd::Clones<kSmallestSumOf>::of(isa), simd::Clones<everyKSumsOf>::of(isa),
            simd::Variants<W::lanesKSmallestSumOf, H::lanesKSmallestSumOf, Q::lanesKSmallestSumOf>::of(isa),
            simd::Variants<W::lanesEveryKSumsOf, H::lanesEveryKSumsOf, Q::lanesEveryKSumsOf>::of(isa)};
}

constexpr auto kByIsa = simd::perIsa(kernelsOf);

} // namespace

const SelectionKernels& selectionKernels(simd::Isa isa) { return kByIsa[std::size_t(isa)]; }

double kSmallestSum(const double* d, int n, int K, double* held)
{
    return selectionKernels(simd::active()).kSmallestSum(d, n, K, held);
}

void everyKSums(const double* d, int n, int kcap, double* sums, double* sorted)
{
    selectionKernels(simd::active()).everyKSums(d, n, kcap, sums, sorted);
}

void lanesKSmallestSum(const double* d, int dstride, int n, int K, double* sums)
{
    selectionKernels(simd::active()).lanesKSmallestSum(d, dstride, n, K, sums);
}

void lanesEveryKSums(const double* d, int dstride, int n, int kcap, double* sums, double* sorted)
{
    selectionKernels(simd::active()).lanesEveryKSums(d, dstride, n, kcap, sums, sorted);
}

} // namespace brevold
