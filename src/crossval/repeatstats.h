#pragma once

#include "report/report.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace brevold {

// The spread of one figure over the repeats of a cross-validation: the mean, the sample
// standard deviation (divisor n - 1) and the 95 % interval mean +- t sd / sqrt(n), t being
// the 0.975 quantile of Student's t with n - 1 degrees of freedom.
struct RepeatSpread {
    double mean = 0.0;
    double deviation = 0.0;
    double t = 0.0;
    double low = 0.0;
    double high = 0.0;
};

// Of at least two values; the sums in their order.
RepeatSpread repeatSpread(const std::vector<double>& values);

// The 0.975 quantile of Student's t with `degrees` (at least 1) degrees of freedom.
double studentT975(int degrees);

// A K sweep's mean over its folds at each K, in K order: (K, mean accuracy).
using MeanCurve = std::vector<std::pair<int, double>>;

// The K of a curve's highest point, the smallest of equal highs, with its value.
std::pair<int, double> curveBest(const MeanCurve& curve);

// What the summary says of one repeat.
struct RepeatLine {
    std::uint32_t seed = 0;
    double meanAccuracy = 0.0;
    std::optional<MeanCurve> curve; // of a sweep
};

// The summary block after the repeats' reports: a line per repeat, the spread of their mean
// accuracies, and for a sweep the mean curve over the repeats (K by K with `logEachK`, as
// "Loguj" gives a sweep's lines) and its best K.
void printRepeatSummary(const std::vector<RepeatLine>& repeats, bool logEachK, Report& report);

// A sweep's curve over the repeats at each K: (K, spread of the repeats' mean curves).
std::vector<std::pair<int, RepeatSpread>> curveSpread(const std::vector<MeanCurve>& curves);

} // namespace brevold
