#include "sumbounds.h"

#include "metric.h"

#include <cfloat>
#include <cmath>

namespace brevold {

namespace {

template <typename Metric>
SumBounds boundsOf(const ReferenceLayout& sets, const int* attrs, int n)
{
    // dmax: the largest distance the selected attributes can give, a little above the rounded
    // sum of their largest terms. grain: the power of two every term is a multiple of.
    long double dmax = 0.0L;
    int grain = ReferenceLayout::kNoGrain;
    for (int i = 0; i < n; ++i) {
        const int a = attrs[i];
        const long double range = sets.attrRange(a);
        dmax += Metric::termBound(range);
        const int g = sets.attrGrain(a);
        if (g != ReferenceLayout::kNoGrain)
            grain = std::min(grain, Metric::termGrain(g));
    }
    dmax *= 1.0L + 1e-9L;
    SumBounds bounds;
    // Every intermediate of a class sum stays below (largest class + 2) * dmax.
    const long double top = dmax * (long double)(sets.largestClass() + 2);
    if (!(top < (long double)DBL_MAX / 16))
        return bounds;
    bounds.usable = true;
    bounds.exact = grain == ReferenceLayout::kNoGrain ||
                   (grain >= -960 && top <= std::ldexp((long double)1.0, 53 + grain));
    // 3.2 from the steps above, 4 with room for the rounding of the comparison itself.
    bounds.unit = bounds.exact ? 0.0 : double(4.0L * std::ldexp((long double)1.0, -53) * dmax);
    return bounds;
}

} // namespace

SumBounds sumBounds(const ReferenceLayout& sets, const int* attrs, int n)
{
    return withMetric(sets.measure(), [&](auto metric) { return boundsOf<decltype(metric)>(sets, attrs, n); });
}

} // namespace brevold
