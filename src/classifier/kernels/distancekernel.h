#pragma once

#include "classifier/distance.h"
#include "simd.h"

namespace brevold {

// Distances from qn query rows to the first `refs` columns of an attribute-major reference.
//   q:     qn rows, row u at q + u * qstride, attribute a (from 0) at [a]
//   rt:    attribute-major reference, attribute a of column j at rt[a * stride + j];
//          stride is a multiple of kKernelColumns and at least refs; rt is 64-byte aligned
//   attrs: nsel attributes (from 0) in ascending order, the mask's selection
//   out:   qn rows of stride distances, out[u * stride + j] for j < refs (columns past refs
//          are overwritten with scratch values)
// Each distance is 0.0 plus its measure's terms in attribute order (metric.h), each operation
// rounded to double: the same bits as the measure's distance function. Pure; any number of
// threads may call it on their own buffers.
using DistanceKernel = void (*)(const double* q, int qstride, int qn, const double* rt, int stride, int refs,
                                const int* attrs, int nsel, double* out);

// Columns are padded to a multiple of this so every kernel works in whole vectors.
inline constexpr int kKernelColumns = 8;

// The kernel of measure m compiled for `isa`, one of simd::supported(); tests compare each with
// the plain loop.
DistanceKernel distanceKernelFor(simd::Isa isa, Measure m);

// The kernel of simd::active(), chosen once by the caller, never per pair.
DistanceKernel chooseDistanceKernel(Measure m);

} // namespace brevold
