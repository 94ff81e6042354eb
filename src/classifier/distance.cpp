/*
 * Computes the distance between two rows over the attributes a mask selects, with plain scalar
 * loops. The two summing measures share one templated loop, the Euclidean one takes the root of
 * the Cartesian sum, and the largest difference has a loop of its own. A caller picks the function
 * by measure once and then calls it for each pair of rows.
 */
#include "distance.h"

#include "kernels/metric.h"

#include <algorithm>

namespace brevold {

namespace {

// The plain loop over the mask's attributes, one term of the measure each, in attribute order.
template <typename Metric>
double literalDistance(int n, const double* a, const double* b, const std::string& mask)
{
    // The shorter of the row and the mask ends the loop, so neither is read past its end.
    const int last = std::min(n, int(mask.size()));
    double sum = 0.0;
    for (int k = 0; k < last; ++k) {
        if (mask[std::size_t(k)] == '1')
            sum = sum + Metric::term(a[k] - b[k], kMagnitudeBits);
    }
    return sum;
}

} // namespace

double CartesianDistance(int n, const double* a, const double* b, const std::string& mask)
{
    return literalDistance<SquaredMetric>(n, a, b, mask);
}

double CityDistance(int n, const double* a, const double* b, const std::string& mask)
{
    return literalDistance<AbsoluteMetric>(n, a, b, mask);
}

double EuclideanDistance(int n, const double* a, const double* b, const std::string& mask)
{
    return std::sqrt(CartesianDistance(n, a, b, mask));
}

double ChebyshevDistance(int n, const double* a, const double* b, const std::string& mask)
{
    const int last = std::min(n, int(mask.size()));
    double largest = 0.0;
    for (int k = 0; k < last; ++k) {
        if (mask[std::size_t(k)] == '1') {
            const double diff = std::fabs(a[k] - b[k]);
            // A NaN compares false with everything, so it needs its own test to get in. Once held
            // it stays: a later difference of 3 is neither greater than NaN nor NaN itself.
            if (diff > largest || std::isnan(diff))
                largest = diff;
        }
    }
    return largest;
}

DistanceFn distanceFn(Measure m)
{
    switch (m) {
    case Measure::Cartesian:
        return CartesianDistance;
    case Measure::City:
        return CityDistance;
    case Measure::Euclidean:
        return EuclideanDistance;
    case Measure::Chebyshev:
        return ChebyshevDistance;
    }
    return CartesianDistance;
}

} // namespace brevold
