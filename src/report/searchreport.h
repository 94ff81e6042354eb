#pragma once

#include "report.h"

#include <string>

namespace brevold {

// The line of one result of the subset search, "Atrybuty=MASK    K=K   Total accuracy=ACC",
// built into `line` (which keeps its capacity from line to line).
void searchResultLine(std::string& line, const std::string& mask, int K, double acc, char sep);

// The search's closing lines: an empty line, "Optymalne:", the best, an empty line and the
// duration since `startTime` (a date-time in days), which it returns in days.
double reportSearchBest(Report& report, const std::string& mask, int K, double acc, double startTime);

} // namespace brevold
