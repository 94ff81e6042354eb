#include "scaling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace brevold {
namespace {

using AttrValues = std::vector<double>;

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
[[gnu::always_inline]] inline void walkGroup(const double* const* rows, int n, int a0, const double* mean, double* lo,
                                             double* hi, double* sum)
{
    constexpr int kVectors = 4;
    V4 l[kVectors], h[kVectors], t[kVectors], m[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        std::memcpy(&l[v], rows[0] + a0 + 4 * v, sizeof(V4));
        h[v] = l[v];
        t[v] = V4{};
        m[v] = V4{};
        if (mean)
            std::memcpy(&m[v], mean + a0 + 4 * v, sizeof(V4));
    }
    for (int j = 0; j < n; ++j) {
        const double* x = rows[j] + a0;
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

// The same for one attribute a, for those past the last whole group.
void walkOne(const double* const* rows, int n, int a, const double* mean, double* lo, double* hi, double* sum)
{
    double l = rows[0][a], h = l, t = 0.0;
    for (int j = 0; j < n; ++j) {
        const double x = rows[j][a];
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

// The shift and divisor of every attribute over rows[0..n), n >= 1, each sum still added in
// object order.
BREVOLD_WIDE void parameters(const double* const* rows, int n, int attrs, Scaling scaling, double* shift,
                             double* divisor)
{
    constexpr int kGroup = 16;
    const auto count = static_cast<std::size_t>(attrs);
    AttrValues lo(count), hi(count), sum(count), squares(count);
    const auto walk = [&](const double* mean, double* l, double* h, double* t) {
        int a = 0;
        for (; a + kGroup <= attrs; a += kGroup)
            walkGroup(rows, n, a, mean, l, h, t);
        for (; a < attrs; ++a)
            walkOne(rows, n, a, mean, l, h, t);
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
    AttrValues unused(count);
    walk(shift, unused.data(), unused.data(), squares.data());
    for (int a = 0; a < attrs; ++a) {
        const double sd = std::sqrt(squares[a] / double(n));
        // A constant attribute keeps a divisor of 1.
        divisor[a] = lo[a] == hi[a] || sd == 0.0 ? 1.0 : sd;
    }
}

// In place as its own loop: a loop over two pointers that may be one is not vectorised.
BREVOLD_WIDE void transform(const double* x, double* out, int attrs, const double* shift, const double* divisor)
{
    if (x == out) {
        for (int a = 0; a < attrs; ++a)
            out[a] = (out[a] - shift[a]) / divisor[a];
    } else {
        for (int a = 0; a < attrs; ++a)
            out[a] = (x[a] - shift[a]) / divisor[a];
    }
}

} // namespace

ScaleParameters scaleParameters(const double* const* rows, int n, int attrs, Scaling scaling)
{
    attrs = std::max(attrs, 0);
    ScaleParameters p{std::vector<double>(std::size_t(attrs), 0.0), std::vector<double>(std::size_t(attrs), 1.0)};
    if (scaling != Scaling::None && n >= 1)
        parameters(rows, n, attrs, scaling, p.shift.data(), p.divisor.data());
    return p;
}

void scaleRow(const double* src, double* dst, int attrs, const ScaleParameters& p)
{
    transform(src, dst, std::clamp(attrs, 0, int(p.shift.size())), p.shift.data(), p.divisor.data());
}

void scaleAssembled(Workspace& ws, Scaling scaling)
{
    if (scaling == Scaling::None || ws.FFoldSize < 1)
        return;
    const int attrs = std::clamp(ws.FAttrCount, 0, ws.capacity().attrs);
    std::vector<const double*> rows(static_cast<std::size_t>(ws.FFoldSize));
    for (int j = 1; j <= ws.FFoldSize; ++j)
        rows[std::size_t(j - 1)] = ws.FRefData.row(j);
    const ScaleParameters p = scaleParameters(rows.data(), ws.FFoldSize, attrs, scaling);
    for (int j = 1; j <= ws.FFoldSize; ++j)
        scaleRow(ws.FRefData.row(j), ws.FRefData.row(j), attrs, p);
    for (int i = 1; i <= ws.FQueryCount; ++i)
        scaleRow(ws.FQueryData.row(i), ws.FQueryData.row(i), attrs, p);
}

ScaleParameters parametersWithout(const Workspace& all, int i, Scaling scaling)
{
    std::vector<const double*> others;
    others.reserve(std::size_t(std::max(all.FFoldSize, 0)));
    for (int j = 1; j <= all.FFoldSize; ++j)
        if (j != i)
            others.push_back(all.FRefData.row(j));
    return scaleParameters(others.data(), int(others.size()), all.FAttrCount, scaling);
}

} // namespace brevold
