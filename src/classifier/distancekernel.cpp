#include "distancekernel.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace brevold {
namespace {

// W doubles in one vector, and their bits. Spelled out per width: GCC drops vector_size on
// typedefs whose size depends on a template parameter.
template <int W>
struct Lanes;
template <>
struct Lanes<2> {
    typedef double V __attribute__((vector_size(16)));
    typedef std::int64_t I __attribute__((vector_size(16)));
};
template <>
struct Lanes<4> {
    typedef double V __attribute__((vector_size(32)));
    typedef std::int64_t I __attribute__((vector_size(32)));
};
template <>
struct Lanes<8> {
    typedef double V __attribute__((vector_size(64)));
    typedef std::int64_t I __attribute__((vector_size(64)));
};

// One tile: QB query rows against RV vectors of W reference columns starting at column j,
// held in registers over the whole attribute loop. Each lane is one pair, summing its terms
// in attribute order, so vectorising across columns keeps the plain loop's bits.
template <int W, Measure M, int QB, int RV>
[[gnu::always_inline]] inline void tile(const double* q, int qstride, const double* rt, std::size_t stride,
                                        const int* attrs, int nsel, double* out, int j)
{
    using V = typename Lanes<W>::V;
    using I = typename Lanes<W>::I;
    I magnitudeBits;
#pragma GCC unroll 8
    for (int k = 0; k < W; ++k)
        magnitudeBits[k] = 0x7fffffffffffffff;
    V acc[QB][RV];
#pragma GCC unroll 8
    for (int u = 0; u < QB; ++u) {
#pragma GCC unroll 8
        for (int v = 0; v < RV; ++v)
            acc[u][v] = V{};
    }
    for (int s = 0; s < nsel; ++s) {
        const int a = attrs[s];
        const double* r = rt + std::size_t(a) * stride + std::size_t(j);
        V rv[RV];
#pragma GCC unroll 8
        for (int v = 0; v < RV; ++v)
            std::memcpy(&rv[v], r + v * W, sizeof(V));
#pragma GCC unroll 8
        for (int u = 0; u < QB; ++u) {
            const double x = q[std::size_t(u) * std::size_t(qstride) + std::size_t(a)];
#pragma GCC unroll 8
            for (int v = 0; v < RV; ++v) {
                const V diff = x - rv[v];
                if constexpr (M == Measure::Cartesian)
                    acc[u][v] = acc[u][v] + diff * diff;
                else
                    acc[u][v] = acc[u][v] + (V)((I)diff & magnitudeBits);
            }
        }
    }
#pragma GCC unroll 8
    for (int u = 0; u < QB; ++u) {
#pragma GCC unroll 8
        for (int v = 0; v < RV; ++v)
            std::memcpy(out + std::size_t(u) * stride + std::size_t(j + v * W), &acc[u][v], sizeof(V));
    }
}

// Column tails use narrower tiles so no more than one vector of padding is computed.
template <int W, Measure M, int QB, int RV>
[[gnu::always_inline]] inline void rowBlock(const double* q, int qstride, const double* rt, std::size_t stride,
                                            int refs, const int* attrs, int nsel, double* out)
{
    const int vectors = (refs + W - 1) / W;
    int v = 0;
    for (; v + RV <= vectors; v += RV)
        tile<W, M, QB, RV>(q, qstride, rt, stride, attrs, nsel, out, v * W);
    const int rest = vectors - v;
    if constexpr (RV > 3) {
        if (rest == 3)
            return tile<W, M, QB, 3>(q, qstride, rt, stride, attrs, nsel, out, v * W);
    }
    if constexpr (RV > 2) {
        if (rest == 2)
            return tile<W, M, QB, 2>(q, qstride, rt, stride, attrs, nsel, out, v * W);
    }
    if constexpr (RV > 1) {
        if (rest == 1)
            return tile<W, M, QB, 1>(q, qstride, rt, stride, attrs, nsel, out, v * W);
    }
}

template <int W, Measure M, int QB, int RV>
[[gnu::always_inline]] inline void rows(const double* q, int qstride, int qn, const double* rt, int stride,
                                        int refs, const int* attrs, int nsel, double* out)
{
    const std::size_t st = std::size_t(stride);
    int u = 0;
    for (; u + QB <= qn; u += QB)
        rowBlock<W, M, QB, RV>(q + std::size_t(u) * std::size_t(qstride), qstride, rt, st, refs, attrs, nsel,
                               out + std::size_t(u) * st);
    for (; u < qn; ++u)
        rowBlock<W, M, 1, RV>(q + std::size_t(u) * std::size_t(qstride), qstride, rt, st, refs, attrs, nsel,
                              out + std::size_t(u) * st);
}

template <int W, int QB, int RV>
[[gnu::always_inline]] inline void dispatch(Measure m, const double* q, int qstride, int qn, const double* rt,
                                            int stride, int refs, const int* attrs, int nsel, double* out)
{
    if (m == Measure::Cartesian)
        rows<W, Measure::Cartesian, QB, RV>(q, qstride, qn, rt, stride, refs, attrs, nsel, out);
    else
        rows<W, Measure::City, QB, RV>(q, qstride, qn, rt, stride, refs, attrs, nsel, out);
}

// Tile shapes fill the register file: 32 registers of 8 lanes, 16 of 4, 16 of 2.
__attribute__((target("avx512f"))) void distanceRowsAvx512(Measure m, const double* q, int qstride, int qn,
                                                             const double* rt, int stride, int refs,
                                                             const int* attrs, int nsel, double* out)
{
    dispatch<8, 5, 4>(m, q, qstride, qn, rt, stride, refs, attrs, nsel, out);
}

__attribute__((target("avx2"))) void distanceRowsAvx2(Measure m, const double* q, int qstride, int qn,
                                                        const double* rt, int stride, int refs, const int* attrs,
                                                        int nsel, double* out)
{
    dispatch<4, 4, 2>(m, q, qstride, qn, rt, stride, refs, attrs, nsel, out);
}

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
        all[n++] = {"avx512", distanceRowsAvx512};
    if (__builtin_cpu_supports("avx2"))
        all[n++] = {"avx2", distanceRowsAvx2};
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
