#pragma once

#include "referencelayout.h"
#include "selection.h"

#include <cstdint>

namespace brevold {

// Class sums of the K smallest distances added smallest first, kLanes query objects at once:
// no order of replacements to follow, so no chain of dependent additions per distance. They
// lie within SumBounds of the reference's sums, and decide a prediction wherever the bounds
// leave no doubt. Layouts as the lane selections (selection.h).

// The rows lanesSortedSums sorts for n distances: a power of two, at least 16.
int sortedRows(int n);

struct BoundedKernels {
    // sums[l] = the min(n, K) smallest of lane l's column, added smallest first; 1 <= K <=
    // kLaneKLimit.
    void (*lanesKSmallestTotal)(const double* d, int dstride, int n, int K, double* sums);
    // sorted (sortedRows(n) rows of kLanes): lane l's column ascending, row k at
    // sorted + k * kLanes; then sums[K * kLanes + l] = the sum of its K smallest, added smallest
    // first, for K = 1..kcap (all n past n). d holds no NaN.
    void (*lanesSortedSums)(const double* d, int dstride, int n, int kcap, double* sums, double* sorted);
};
const BoundedKernels& boundedKernels(simd::Isa isa);

// Where the bounds leave a prediction open: the reference's own prediction (the lowest class on
// ties) for lane l of the lane matrix d, rows `stride` doubles apart in the layout's class
// order, with K. d holds no NaN and its class sums are finite. column and held: scratch of the
// largest class.
int lanePrediction(const ReferenceLayout& sets, const SelectionKernels& select, const double* d, std::size_t stride,
                   int l, int K, double* column, double* held);

// The same for K = 1..kcap at once: predicted[K]. sums: scratch of kcap + 1 per class
// (classes + 1 rows), sorted: of kcap + 1.
void lanePredictionsEveryK(const ReferenceLayout& sets, const SelectionKernels& select, const double* d,
                           std::size_t stride, int l, int kcap, double* column, double* sums, double* sorted,
                           int* predicted);

} // namespace brevold
