#include "distancekernel.h"

#include "distancetile.h"

namespace brevold {

DistanceKernel distanceKernelFor(simd::Isa isa)
{
    // Tiles fill the registers of each set: 5 x 4 vectors of 8 of AVX-512's 32, 4 x 2 of 4 or
    // of 2 of the 16 of AVX2 and SSE2.
    return simd::Variants<dispatch<8, 5, 4>, dispatch<4, 4, 2>, dispatch<2, 4, 2>>::of(isa);
}

DistanceKernel chooseDistanceKernel() { return distanceKernelFor(simd::active()); }

} // namespace brevold
