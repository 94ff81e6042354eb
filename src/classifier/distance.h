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

// The two measures a run offers, as callers name them; the fast evaluator has a vector kernel
// for each.
enum class Measure { Cartesian, City };

// The literal evaluation's function for `m`.
DistanceFn distanceFn(Measure m);

// The measure for the distance list's item `index`: 0 Cartesian, 1 city; any other index
// (no selection) keeps `current`.
Measure selectMeasure(int index, Measure current);

} // namespace brevold
