#pragma once

// The distance kernel's tiles, compiled once per instruction set through simd::Variants: W
// doubles to a register, QB x RV registers to a tile. Only distancekernel.cpp includes this.

#include "distancekernel.h"
#include "metric.h"
#include "simd.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace brevold {
namespace {

// x - r, lane by lane. The AVX2 and AVX-512 variants compute `fused` ones as -(r * 1) + x with
// a fused multiply-add: a single rounding of the exact difference, so the very bits of the
// subtraction. A tile alternates the two forms, which spreads its work over the adding and the
// multiplying units; plain subtractions would queue on the adding units with the sums. The
// instruction is written out because its intrinsics cannot be inlined into a body that is
// compiled for a set only through its variant's target attribute.
template <int W>
[[gnu::always_inline]] inline typename simd::Native<W>::V difference(double x, typename simd::Native<W>::V r,
                                                                     bool fused)
{
#ifndef __clang__
    using V = typename simd::Native<W>::V;
    // Clang checks the operands' width against the unit's instruction set, not the variant's:
    // it takes the plain subtraction, the same bits.
    if constexpr (W == 4 || W == 8) {
        if (fused) {
            V out = x - V{};
            const V one = V{} + 1.0;
            asm("vfnmadd231pd %2, %1, %0" : "+v"(out) : "v"(r), "v"(one));
            return out;
        }
    }
#endif
    (void)fused;
    return x - r;
}

// One tile: QB query rows against RV vectors of W reference columns starting at column j,
// held in registers over the whole attribute loop. Each lane is one pair, summing its terms
// in attribute order, so vectorising across columns keeps the plain loop's bits.
template <int W, typename Metric, int QB, int RV>
[[gnu::always_inline]] inline void tile(const double* q, int qstride, const double* rt, std::size_t stride,
                                        const int* attrs, int nsel, double* out, int j)
{
    using V = typename simd::Native<W>::V;
    using I = typename simd::Native<W>::I;
    I magnitudeBits;
#pragma GCC unroll 8
    for (int k = 0; k < W; ++k)
        magnitudeBits[k] = kMagnitudeBits;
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
                const V diff = difference<W>(x, rv[v], ((u + v) & 1) != 0);
                acc[u][v] = acc[u][v] + Metric::term(diff, magnitudeBits);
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
template <int W, typename Metric, int QB, int RV>
[[gnu::always_inline]] inline void rowBlock(const double* q, int qstride, const double* rt, std::size_t stride,
                                            int refs, const int* attrs, int nsel, double* out)
{
    const int vectors = (refs + W - 1) / W;
    int v = 0;
    for (; v + RV <= vectors; v += RV)
        tile<W, Metric, QB, RV>(q, qstride, rt, stride, attrs, nsel, out, v * W);
    const int rest = vectors - v;
    if constexpr (RV > 3) {
        if (rest == 3)
            return tile<W, Metric, QB, 3>(q, qstride, rt, stride, attrs, nsel, out, v * W);
    }
    if constexpr (RV > 2) {
        if (rest == 2)
            return tile<W, Metric, QB, 2>(q, qstride, rt, stride, attrs, nsel, out, v * W);
    }
    if constexpr (RV > 1) {
        if (rest == 1)
            return tile<W, Metric, QB, 1>(q, qstride, rt, stride, attrs, nsel, out, v * W);
    }
}

template <int W, typename Metric, int QB, int RV>
[[gnu::always_inline]] inline void rows(const double* q, int qstride, int qn, const double* rt, int stride,
                                        int refs, const int* attrs, int nsel, double* out)
{
    const std::size_t st = std::size_t(stride);
    int u = 0;
    for (; u + QB <= qn; u += QB)
        rowBlock<W, Metric, QB, RV>(q + std::size_t(u) * std::size_t(qstride), qstride, rt, st, refs, attrs, nsel,
                                    out + std::size_t(u) * st);
    for (; u < qn; ++u)
        rowBlock<W, Metric, 1, RV>(q + std::size_t(u) * std::size_t(qstride), qstride, rt, st, refs, attrs, nsel,
                                   out + std::size_t(u) * st);
}

} // namespace
} // namespace brevold
