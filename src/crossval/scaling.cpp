#include "scaling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace brevold {
namespace {

using AttrValues = std::array<double, kMaxAttrs>;

// Scaling is a pass over every value of a step, a tenth of a distance matrix's work: compiled
// for AVX2 as well, where it runs twice as many lanes. Each operation is the same IEEE one, so
// the bits are too.
#if defined(__x86_64__) && !defined(BREVOLD_ONLY_ISA)
#define BREVOLD_WIDE [[gnu::target_clones("avx2", "default")]]
#else
#define BREVOLD_WIDE
#endif

typedef double V4 __attribute__((vector_size(32)));

// Attributes a0..a0 + 15 over every reference row: their lowest, highest and sum (from 0.0, in
// object order), or with `mean` the sum of squared differences from it. The sixteen running
// values are held in registers over the whole walk, where a loop over every attribute of a
// row would take each of them through memory at every row. Each lane is one attribute's own
// sequence of the same operations, so the bits are those of the plain loop.
[[gnu::always_inline]] inline void walkGroup(const Workspace& ws, int skip, int a0, const double* mean, double* lo,
                                             double* hi, double* sum)
{
    const int first = skip == 1 ? 2 : 1;
    constexpr int kVectors = 4;
    V4 l[kVectors], h[kVectors], t[kVectors], m[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        std::memcpy(&l[v], ws.FRefData.row(first) + a0 + 4 * v, sizeof(V4));
        h[v] = l[v];
        t[v] = V4{};
        m[v] = V4{};
        if (mean)
            std::memcpy(&m[v], mean + a0 + 4 * v, sizeof(V4));
    }
    for (int j = 1; j <= ws.FFoldSize; ++j) {
        if (j == skip)
            continue;
        const double* x = ws.FRefData.row(j) + a0;
        for (int v = 0; v < kVectors; ++v) {
            V4 xv;
            std::memcpy(&xv, x + 4 * v, sizeof(V4));
            if (mean) {
                const V4 d = xv - m[v];
                t[v] = t[v] + d * d;
            } else {
                l[v] = xv < l[v] ? xv : l[v];
                h[v] = xv > h[v] ? xv : h[v];
                t[v] = t[v] + xv;
            }
        }
    }
    for (int v = 0; v < kVectors; ++v) {
        std::memcpy(lo + a0 + 4 * v, &l[v], sizeof(V4));
        std::memcpy(hi + a0 + 4 * v, &h[v], sizeof(V4));
        std::memcpy(sum + a0 + 4 * v, &t[v], sizeof(V4));
    }
}

// The same for one attribute a, for those past the last whole group. Both pass over reference
// object `skip` (none where it is 0).
void walkOne(const Workspace& ws, int skip, int a, const double* mean, double* lo, double* hi, double* sum)
{
    double l = ws.FRefData.row(skip == 1 ? 2 : 1)[a], h = l, t = 0.0;
    for (int j = 1; j <= ws.FFoldSize; ++j) {
        if (j == skip)
            continue;
        const double x = ws.FRefData.row(j)[a];
        if (mean) {
            const double d = x - mean[a];
            t = t + d * d;
        } else {
            l = x < l ? x : l;
            h = x > h ? x : h;
            t = t + x;
        }
    }
    lo[a] = l;
    hi[a] = h;
    sum[a] = t;
}

// The shift and divisor of every attribute over the reference objects but `skip`, each sum
// still added in object order.
BREVOLD_WIDE void parameters(const Workspace& ws, int skip, int attrs, Scaling scaling, double* shift, double* divisor)
{
    constexpr int kGroup = 16;
    const int n = ws.FFoldSize - (skip >= 1 && skip <= ws.FFoldSize ? 1 : 0);
    AttrValues lo{}, hi{}, sum{}, squares{};
    const auto walk = [&](const double* mean, double* l, double* h, double* t) {
        int a = 0;
        for (; a + kGroup <= attrs; a += kGroup)
            walkGroup(ws, skip, a, mean, l, h, t);
        for (; a < attrs; ++a)
            walkOne(ws, skip, a, mean, l, h, t);
    };
    walk(nullptr, lo.data(), hi.data(), sum.data());
    if (scaling == Scaling::MinMax) {
        for (int a = 0; a < attrs; ++a) {
            shift[a] = lo[a];
            divisor[a] = lo[a] == hi[a] ? 1.0 : hi[a] - lo[a];
        }
        return;
    }
    for (int a = 0; a < attrs; ++a)
        shift[a] = sum[a] / double(n);
    AttrValues unused{};
    walk(shift, unused.data(), unused.data(), squares.data());
    for (int a = 0; a < attrs; ++a) {
        const double sd = std::sqrt(squares[a] / double(n));
        // A constant attribute keeps a divisor of 1.
        divisor[a] = lo[a] == hi[a] || sd == 0.0 ? 1.0 : sd;
    }
}

BREVOLD_WIDE void transform(double* x, int attrs, const double* shift, const double* divisor)
{
    for (int a = 0; a < attrs; ++a)
        x[a] = (x[a] - shift[a]) / divisor[a];
}

} // namespace

void scaleAssembled(Workspace& ws, Scaling scaling)
{
    if (scaling == Scaling::None || ws.FFoldSize < 1)
        return;
    const int attrs = std::clamp(ws.FAttrCount, 0, kMaxAttrs);
    AttrValues shift, divisor;
    parameters(ws, 0, attrs, scaling, shift.data(), divisor.data());
    for (int j = 1; j <= ws.FFoldSize; ++j)
        transform(ws.FRefData.row(j), attrs, shift.data(), divisor.data());
    for (int i = 1; i <= ws.FQueryCount; ++i)
        transform(ws.FQueryData.row(i), attrs, shift.data(), divisor.data());
}

void parametersWithout(const Workspace& all, int i, Scaling scaling, double* shift, double* divisor)
{
    const int attrs = std::clamp(all.FAttrCount, 0, kMaxAttrs);
    std::fill(shift, shift + attrs, 0.0);
    std::fill(divisor, divisor + attrs, 1.0);
    const bool inSet = i >= 1 && i <= all.FFoldSize;
    if (scaling == Scaling::None || all.FFoldSize - (inSet ? 1 : 0) < 1)
        return;
    parameters(all, inSet ? i : 0, attrs, scaling, shift, divisor);
}

} // namespace brevold
