#pragma once

#include "classifier/evaluationmethod.h"

#include <cmath>
#include <string>

namespace brevold {

// A distance measure: n is the attribute count, a and b are whole rows (attribute k at
// [k - 1]), and attribute k takes part exactly when mask[k - 1] is '1'. Characters past the
// mask's end count as '0'. Pure: any number of threads may call it at once.
using DistanceFn = double (*)(int n, const double* a, const double* b, const std::string& mask);

// Sum of squared differences, no root ("Kartezjańska"). Terms added in attribute order.
double CartesianDistance(int n, const double* a, const double* b, const std::string& mask);
// Sum of absolute differences ("Miejska").
double CityDistance(int n, const double* a, const double* b, const std::string& mask);
// The square root of the sum of squared differences, the sum in attribute order and one root
// at the end ("Euklidesowa").
double EuclideanDistance(int n, const double* a, const double* b, const std::string& mask);
// The largest absolute difference ("Czebyszewa"); a NaN difference makes it NaN, as it makes
// the sums of the others.
double ChebyshevDistance(int n, const double* a, const double* b, const std::string& mask);

// The literal evaluation's function for `m`.
DistanceFn distanceFn(Measure m);

// The distance d a weighted vote divides by, from the measure's value: the Cartesian sum
// stands for the square of the Euclidean distance, so it votes with its root; the others vote
// with their value itself.
inline double voteDistance(Measure m, double value)
{
    switch (m) {
    case Measure::Cartesian:
        return std::sqrt(value);
    case Measure::City:
    case Measure::Euclidean:
    case Measure::Chebyshev:
        return value;
    }
    return value;
}

} // namespace brevold
