#pragma once

#include "simd.h"

namespace brevold {

// Per-class neighbour selection. Each function takes the n distances from one query object to
// the reference objects of one class, d[0..n-1], in the order the reference set meets them,
// and gives the class sum the literal evaluation builds: the first K distances added in
// order, then each distance strictly smaller than the largest held one replacing it, the sum
// becoming (sum + d) - largest. Which of equal largest values is replaced cannot change a value
// or a sum, so only the largest value matters, not where it is held.
//
// The fast selections are compiled for each instruction set (simd.h); the functions below run
// simd::active()'s variant, selectionKernels(isa) gives one set's.

// The literal evaluation's own scan for the largest held value. Any values, NaN included.
// held: scratch of at least min(n, K) doubles.
double scanKSmallestSum(const double* d, int n, int K, double* held);

// The same sum with the largest held value always at hand (a sorted list for small K, a
// max-heap otherwise), so a distance that replaces nothing costs one comparison. d must hold
// no NaN (both need an order). held: scratch of at least min(n, K) doubles.
double kSmallestSum(const double* d, int n, int K, double* held);

// The sums for every K = 1..kcap at once, sums[K] (sums[0] is left alone), each equal bit for
// bit to kSmallestSum(d, n, K). d must hold no NaN. sorted: scratch of kcap + 1 doubles.
//
// Why one pass suffices: the largest value held by a full list of K is the K-th smallest of the
// distances met so far. Keeping the smallest met so far in ascending order, distance x at step j
// replaces exactly for the K in (count of held values <= x, j - 1], each taking out its own
// K-th smallest; every larger K is still filling and shares the plain running sum.
void everyKSums(const double* d, int n, int kcap, double* sums, double* sorted);

// Lane selections: kLanes query objects at once, one per lane, so the replacements, which are
// data-dependent branches for a single query object, become per-lane blends with no branch.
// Each lane gives the very sum of its single-query twin above.
//   d: n rows of kLanes distances, row j at d + j * dstride, lane l of row j the distance from
//      query object l to the class's j-th reference object in meeting order; no NaN
inline constexpr int kLanes = 8;
// Lists of up to this many are kept in registers.
inline constexpr int kLaneKLimit = 16;

// sums[l] = kSmallestSum of lane l's column, for K in 1..kLaneKLimit.
void lanesKSmallestSum(const double* d, int dstride, int n, int K, double* sums);

// sums[K * kLanes + l] = everyKSums of lane l's column for K = 1..kcap (row 0 left alone).
// sorted: scratch of kcap * kLanes doubles.
void lanesEveryKSums(const double* d, int dstride, int n, int kcap, double* sums, double* sorted);

// The fast selections above compiled for `isa`, one of simd::supported().
struct SelectionKernels {
    double (*kSmallestSum)(const double* d, int n, int K, double* held);
    void (*everyKSums)(const double* d, int n, int kcap, double* sums, double* sorted);
    void (*lanesKSmallestSum)(const double* d, int dstride, int n, int K, double* sums);
    void (*lanesEveryKSums)(const double* d, int dstride, int n, int kcap, double* sums, double* sorted);
};
const SelectionKernels& selectionKernels(simd::Isa isa);

} // namespace brevold
