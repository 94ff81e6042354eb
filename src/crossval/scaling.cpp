#include "scaling.h"

#include <cmath>

namespace brevold {
namespace {

struct Affine {
    double shift = 0.0;
    double divisor = 1.0;
};

Affine attributeScale(const Workspace& ws, int a, Scaling scaling)
{
    const int n = ws.FFoldSize;
    double lo = ws.FRefData(1, a), hi = lo;
    for (int j = 2; j <= n; ++j) {
        const double x = ws.FRefData(j, a);
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
    }
    const bool constant = lo == hi;
    if (scaling == Scaling::MinMax)
        return {lo, constant ? 1.0 : hi - lo};
    double sum = 0.0;
    for (int j = 1; j <= n; ++j)
        sum = sum + ws.FRefData(j, a);
    const double mean = sum / double(n);
    double squares = 0.0;
    for (int j = 1; j <= n; ++j) {
        const double d = ws.FRefData(j, a) - mean;
        squares = squares + d * d;
    }
    const double sd = std::sqrt(squares / double(n));
    return {mean, constant || sd == 0.0 ? 1.0 : sd};
}

} // namespace

void scaleAssembled(Workspace& ws, Scaling scaling)
{
    if (scaling == Scaling::None || ws.FFoldSize < 1)
        return;
    for (int a = 1; a <= ws.FAttrCount && a <= kMaxAttrs; ++a) {
        const Affine t = attributeScale(ws, a, scaling);
        for (int j = 1; j <= ws.FFoldSize; ++j)
            ws.FRefData(j, a) = (ws.FRefData(j, a) - t.shift) / t.divisor;
        for (int i = 1; i <= ws.FQueryCount; ++i)
            ws.FQueryData(i, a) = (ws.FQueryData(i, a) - t.shift) / t.divisor;
    }
}

} // namespace brevold
