#include "distancekernel.h"

#include "distancetile.h"

namespace brevold {

// One entry point per instruction set, each in its own translation unit built for it.
void DistanceRowsAvx512(Measure m, const double* q, int qstride, int qn, const double* rt, int stride, int refs,
                        const int* attrs, int nsel, double* out);
void DistanceRowsAvx2(Measure m, const double* q, int qstride, int qn, const double* rt, int stride, int refs,
                      const int* attrs, int nsel, double* out);

namespace {

// The baseline every x86-64 processor runs: tiles of 4 x 2 vectors of 2.
void distanceRowsSse2(Measure m, const double* q, int qstride, int qn, const double* rt, int stride, int refs,
                      const int* attrs, int nsel, double* out)
{
    dispatch<2, 4, 2>(m, q, qstride, qn, rt, stride, refs, attrs, nsel, out);
}

} // namespace

DistanceKernel distanceKernelFor(simd::Isa isa)
{
    constexpr DistanceKernel byIsa[simd::kIsaCount] = {distanceRowsSse2, DistanceRowsAvx2, DistanceRowsAvx512};
    return byIsa[std::size_t(isa)];
}

DistanceKernel chooseDistanceKernel() { return distanceKernelFor(simd::active()); }

} // namespace brevold
