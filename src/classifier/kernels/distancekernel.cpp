#include "distancekernel.h"

#include "distancetile.h"

namespace brevold {

DistanceKernel distanceKernelFor(simd::Isa isa, Measure m)
{
    // Tiles fill the registers of each set: 5 x 4 vectors of 8 of AVX-512's 32, 4 x 2 of 4 or
    // of 2 of the 16 of AVX2 and SSE2.
    return withMetric(m, [isa](auto metric) {
        using M = decltype(metric);
        return simd::Variants<rows<8, M, 5, 4>, rows<4, M, 4, 2>, rows<2, M, 4, 2>>::of(isa);
    });
}

DistanceKernel chooseDistanceKernel(Measure m) { return distanceKernelFor(simd::active(), m); }

} // namespace brevold
