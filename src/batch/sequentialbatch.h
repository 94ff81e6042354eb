#pragma once

// A sequential search in the batch tool: its settings from the options, its path in the
// report's words.
#include "batchoptions.h"
#include "report/report.h"
#include "search/sequentialsearch.h"

#include <string>
#include <vector>

namespace brevold {

struct Prepared;

// The search the options ask for on the prepared data, on o.threads threads.
SequentialSettings sequentialSettings(const BatchOptions& o, const Prepared& p);

// The report's lines of a path: the strategy, then a line per subset of the path, then the
// number of subsets scored. Attributes named as the ranked lists name them.
void reportPath(Report& report, Strategy strategy, const SequentialResult& result,
                const std::vector<std::string>& headerNames);

} // namespace brevold
