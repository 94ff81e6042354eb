/*
 * Sums one non-negative term per attribute the mask selects, and picks the function for a measure
 * and the measure for a list index.
 */
#include "distance.h"

#include <algorithm>
#include <cmath>

namespace brevold {

double CartesianDistance(int n, const double* a, const double* b, const std::string& mask)
{
    // The shorter of the two lengths bounds the walk, so neither the rows nor the mask are read
    // past their end: n = 5 with mask "101" visits positions 0 to 2.
    const int last = std::min(n, int(mask.size()));
    double sum = 0.0;
    for (int k = 0; k < last; ++k) {
        if (mask[std::size_t(k)] == '1') {
            const double diff = a[k] - b[k];
            sum = sum + diff * diff;
        }
    }
    return sum;
}

double CityDistance(int n, const double* a, const double* b, const std::string& mask)
{
    const int last = std::min(n, int(mask.size()));
    double sum = 0.0;
    for (int k = 0; k < last; ++k) {
        if (mask[std::size_t(k)] == '1')
            sum = sum + std::fabs(a[k] - b[k]);
    }
    return sum;
}

DistanceFn distanceFn(Measure m) { return m == Measure::City ? CityDistance : CartesianDistance; }

Measure selectMeasure(int index, Measure current)
{
    switch (index) {
    case 0:
        return Measure::Cartesian;
    case 1:
        return Measure::City;
    default:
        return current;
    }
}

} // namespace brevold
