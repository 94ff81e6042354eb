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

int AvailableDistanceKernels(NamedKernel* out, int capacity)
{
    NamedKernel all[3];
    int n = 0;
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f"))
        all[n++] = {"avx512", DistanceRowsAvx512};
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        all[n++] = {"avx2", DistanceRowsAvx2};
    all[n++] = {"sse2", distanceRowsSse2};
    const int count = n < capacity ? n : capacity;
    for (int i = 0; i < count; ++i)
        out[i] = all[i];
    return count;
}

DistanceKernel ChooseDistanceKernel()
{
    NamedKernel best;
    AvailableDistanceKernels(&best, 1);
    return best.kernel;
}

} // namespace brevold
