#include "sumbounds.h"

#include <cfloat>
#include <cmath>

namespace brevold {

SumBounds sumBounds(const ReferenceLayout& sets, const int* attrs, int n)
{
    const bool city = sets.measure() == Measure::City;
    // dmax: the largest distance the selected attributes can give, a little above the rounded
    // sum of their largest terms. grain: the power of two every term is a multiple of.
    long double dmax = 0.0L;
    int grain = ReferenceLayout::kNoGrain;
    for (int i = 0; i < n; ++i) {
        const int a = attrs[i];
        const long double range = sets.attrRange(a);
        dmax += city ? range : range * range;
        const int g = sets.attrGrain(a);
        if (g != ReferenceLayout::kNoGrain)
            grain = std::min(grain, city ? g : 2 * g);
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

} // namespace brevold
