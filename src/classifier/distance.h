#pragma once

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

// The measure for the distance list's item `index`: 0 Cartesian, 1 city; any other index
// (no selection) keeps `current`.
DistanceFn selectDistance(int index, DistanceFn current);

} // namespace brevold
