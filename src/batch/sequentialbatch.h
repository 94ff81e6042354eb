#pragma once

// A sequential search in the batch tool: its settings from the options, its path in the
// report's words.
#include "batchoptions.h"
#include "batchresults.h"
#include "topreport.h"
#include "report/report.h"
#include "search/sequentialsearch.h"

#include <memory>
#include <string>
#include <vector>

namespace brevold {

struct Prepared;

// The search the options ask for on the prepared data, on o.threads threads.
SequentialSettings sequentialSettings(const BatchOptions& o, const Prepared& p);

// The score the options ask for on the sets of p.ws as the run leaves them, by `plan`.
std::unique_ptr<ScorerSource> sequentialScores(const BatchOptions& o, const Prepared& p, const SearchPlan& plan);

// The path's report lines and its best as the exhaustive search reports one, kept in
// results.search (the search begun at startTime); returns the rest for the ranked lines.
TopInput reportSequential(Report& report, const BatchOptions& o, const Prepared& p, SequentialResult found,
                          int queries, double startTime, BatchResults& results);

// The K of each fold's steps the score is over, for the short class warning: the last fold
// the reference set, or every step of the protocol.
std::vector<int> sequentialBlockK(const BatchOptions& o, int K);

// The report's lines of a path: the strategy, then a line per subset of the path, then the
// number of subsets scored. Attributes named as the ranked lists name them.
void reportPath(Report& report, Strategy strategy, const SequentialResult& result,
                const std::vector<std::string>& headerNames);

} // namespace brevold
