#pragma once

#include "report.h"

#include <optional>
#include <string>

namespace brevold {

// How far a run is, as the status bar tells it; date-time values and differences in days.
struct ProgressEstimate {
    double elapsed = 0.0;   // since the start
    double projected = 0.0; // the whole run's duration, at the pace so far
    double end = 0.0;       // when the run will end
    double remaining = 0.0; // from now to the end
};

// The estimate once `done` of `total` steps are done, for a run started at `start`; nothing
// unless `done` is a positive multiple of `step`, so the status bar changes only every step.
std::optional<ProgressEstimate> estimateProgress(int step, int done, int total, double start, double now);

// The status bar's text of `e`, with `endText` the end's date-time as the locale writes it.
std::string progressText(const ProgressEstimate& e, const std::string& endText, const NumberFormat& numbers);

} // namespace brevold
