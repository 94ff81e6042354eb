#pragma once

#include "selection.h"
#include "simd.h"

namespace brevold {

// The vote rules' K nearest of kLanes query objects at once. The literal holds, of the
// reference objects met in reference order, each in after every held one not farther, and once
// K are held only one strictly nearer than the K-th: without NaN, the K smallest by distance,
// then reference order. Their K-th distance, found lane by lane here, is all a held list needs:
// every distance below it is held, and of those equal to it the first in reference order.
// One held distance and its reference object (from 0).
struct HeldNear {
    double d;
    int j;
};

struct VoteSelectionKernels {
    // kth[l] = lane l's K-th smallest of rows 0..n-1 of d (rows of kLanes, in any order; +inf
    // past n), for 1 <= K <= kLaneKLimit. d holds no NaN.
    void (*lanesKth)(const double* d, int n, int K, double* kth);
    // The held lists of lanes 0..lanes-1 from their K-th distances kth[l], `count` each (K, or
    // n where n is smaller): reference objects j = 0..n-1 met in order, row j at d + rowOf[j].
    // Lane l's below kth[l] go to list[l * stride + i] for i < below[l], in reference order;
    // those at it, as many as count, to list[l * stride + count + 1 + i] for i < at[l].
    // stride is 2 * count + 2.
    void (*lanesHeld)(const double* d, const int* rowOf, int n, const double* kth, int count, int lanes,
                      HeldNear* list, int* below, int* at);
};

// The kernels above compiled for `isa`, one of simd::supported().
const VoteSelectionKernels& voteSelectionKernels(simd::Isa isa);

} // namespace brevold
