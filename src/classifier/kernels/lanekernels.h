#pragma once

#include "classifier/distance.h"
#include "simd.h"

#include <cstddef>
#include <cstdint>

namespace brevold {

// The class sums, tallies and partial distances of kLanes query objects at once, compiled for
// each instruction set (simd.h). Class c's sum for K, lane l, is at
// sums[c * laneClass + K * kLanes + l]; a lane is valid when validLanes[l] is -1 (0 otherwise).
struct LaneKernels {
    // True when every class sum of the valid lanes, for K = 1..kcap, is a finite number.
    bool (*sumsFinite)(const double* sums, std::size_t laneClass, int classes, int kcap,
                       const std::int64_t* validLanes);
    // correct[K * kLanes + l] gains 1, for K = 1..kcap, where the smallest sum (the lowest class
    // on ties) is lane l's label; labels of invalid lanes (-1) never match.
    void (*tally)(const double* sums, std::size_t laneClass, int classes, int kcap, const std::int64_t* laneLabels,
                  std::int64_t* correct);
    // As tally, where bounds decide (sumbounds.h), counting into correct[K] for all lanes
    // together: lane l's prediction for K counts only when
    // every other class's sum exceeds the smallest by more than both classes' bounds,
    // err[c] * (K + 1) each, or always when exact. unsure[K * kLanes + l] is -1 for a valid
    // lane the bounds leave open, 0 otherwise; returns whether any is.
    bool (*tallyBounded)(const double* sums, std::size_t laneClass, int classes, int kcap,
                         const std::int64_t* laneLabels, const std::int64_t* validLanes, const double* err, bool exact,
                         int* correct, std::int64_t* unsure);
    // out row pos = in row pos (0.0 when in is null) plus the measure's terms of attrs[0..n)
    // in that order, for `refs` rows of kLanes query objects. Query object l's value of
    // attribute a is at q[a * qstride + l], reference pos's at r[pos * rstride + a * astride].
    void (*addTerms)(const double* in, double* out, int refs, const double* r, std::size_t rstride,
                     std::size_t astride, const double* q, std::size_t qstride, const int* attrs, int n);
};

// The lane kernels of measure m compiled for `isa`, one of simd::supported().
const LaneKernels& laneKernels(simd::Isa isa, Measure m);

} // namespace brevold
