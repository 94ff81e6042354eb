#pragma once

#include "referencelayout.h"

namespace brevold {

// How far a class sum added in another order may lie from the literal evaluation's.
//
// The literal evaluation builds a class sum by additions and replacements in meeting order,
// rounding after each. There are at most 2n steps, each rounding by at most u = 2^-53 of a result
// no larger than K + 1 distances, so the literal evaluation's sum of n distances for K is within
// 2.1 u n (K + 1) dmax of the exact sum of its K smallest values, dmax bounding every distance; the
// same values added smallest first are within 1.1 u n (K + 1) dmax of it. Two classes whose sums,
// so added, lie further apart than both classes' bounds together are ordered the same way by the
// literal evaluation's sums. Where the selected attributes hold multiples of one power of two and
// the sums stay below 2^53 of that unit, no step rounds at all: the sums are the reference's to the
// bit, ties included.
struct SumBounds {
    bool usable = false; // distances and sums finite: the bounds hold
    bool exact = false;  // no step rounds
    double unit = 0.0;   // class of n distances for K: within unit * n * (K + 1) (0 when exact)

    // The bound for a class of n distances, per (K + 1).
    double classError(int n) const { return unit * double(n); }
};

// The bounds for the distances over attrs[0..n) of the layout's sets, vector measures only.
SumBounds sumBounds(const ReferenceLayout& sets, const int* attrs, int n);

} // namespace brevold
