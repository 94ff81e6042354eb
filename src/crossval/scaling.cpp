#include "scaling.h"

#include <algorithm>
#include <array>
#include <cmath>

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

// The shift and divisor of every attribute. The reference rows are walked in order, each
// attribute's sums kept apart, so each sum is still added in object order.
BREVOLD_WIDE void parameters(const Workspace& ws, int attrs, Scaling scaling, AttrValues& shift, AttrValues& divisor)
{
    const int n = ws.FFoldSize;
    AttrValues lo, hi, sum{};
    std::copy_n(ws.FRefData.row(1), attrs, lo.begin());
    std::copy_n(ws.FRefData.row(1), attrs, hi.begin());
    for (int j = 1; j <= n; ++j) {
        const double* x = ws.FRefData.row(j);
        for (int a = 0; a < attrs; ++a) {
            lo[a] = x[a] < lo[a] ? x[a] : lo[a];
            hi[a] = x[a] > hi[a] ? x[a] : hi[a];
            sum[a] = sum[a] + x[a];
        }
    }
    if (scaling == Scaling::MinMax) {
        for (int a = 0; a < attrs; ++a) {
            shift[a] = lo[a];
            divisor[a] = lo[a] == hi[a] ? 1.0 : hi[a] - lo[a];
        }
        return;
    }
    AttrValues squares{};
    for (int a = 0; a < attrs; ++a)
        shift[a] = sum[a] / double(n);
    for (int j = 1; j <= n; ++j) {
        const double* x = ws.FRefData.row(j);
        for (int a = 0; a < attrs; ++a) {
            const double d = x[a] - shift[a];
            squares[a] = squares[a] + d * d;
        }
    }
    for (int a = 0; a < attrs; ++a) {
        const double sd = std::sqrt(squares[a] / double(n));
        // A constant attribute keeps a divisor of 1.
        divisor[a] = lo[a] == hi[a] || sd == 0.0 ? 1.0 : sd;
    }
}

BREVOLD_WIDE void transform(double* x, int attrs, const AttrValues& shift, const AttrValues& divisor)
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
    parameters(ws, attrs, scaling, shift, divisor);
    for (int j = 1; j <= ws.FFoldSize; ++j)
        transform(ws.FRefData.row(j), attrs, shift, divisor);
    for (int i = 1; i <= ws.FQueryCount; ++i)
        transform(ws.FQueryData.row(i), attrs, shift, divisor);
}

} // namespace brevold
