#pragma once

// The subset search's own options: its size range, forced and excluded attributes and the
// number of best subsets kept, checked without the data and then against it.
#include "batchoptions.h"
#include "batchsearch.h"
#include "search/searchengine.h"
#include "search/sequentialsearch.h"
#include "search/subsetlimit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace brevold {

struct Prepared;


// The search's slot bits: those of --slots; else kRankedSlotBits with a subset option; else as
// many slots as `workers`, rounded down to a power of two.
int planSlotBits(const BatchOptions& o, long workers);

// Defines --min-attrs, --max-attrs, --require, --exclude, --top and --group on `app`, in that
// order.
void addSubsetOptions(CLI::App& app, BatchOptions& o);

// Whether one of them was given, or a sequential strategy, which always ranks: only then do the
// report and results change.
bool subsetOptionsGiven(const BatchOptions& o);

// Why they cannot go together, as far as that is known without the data, or empty.
std::string subsetOptionConflict(const BatchOptions& o);

// The range they ask for on data of `attrs` attributes named `names` (attribute a at a - 1,
// "" where unnamed), or the refusal in `refusal`: a name or number the data does not have, a
// required attribute also excluded, more required than the range's largest size, no subset
// left in the range.
SubsetRange resolveSubsets(const BatchOptions& o, int attrs, const std::vector<std::string>& names,
                           std::string& refusal);

// The refusal of `count` subsets above the limit (the count as subsetCountText writes it), with
// the time they would take at `rate` subsets per second on each of `threads` threads; empty
// when within it.
std::string subsetLimitRefusal(double count, double rate, int threads);

// A duration in seconds in its largest fitting unit: "40 s", "12 min", "3.5 h", "2.1 days",
// "850 years".
std::string roughDuration(double seconds);

// Resolves the subset options on the prepared data into p.subsets and p.subsetCount, and
// refuses a range over the limit, its time estimated by the search's own calibration on
// these sets (as the window estimates it); the refusal's message, or empty. A sequential
// search has no such limit: its groups go into p.groups, checked against the range.
std::string prepareSubsets(const BatchOptions& o, Prepared& p);

// The plan's range and number of best subsets, as prepared.
void applySubsets(SearchPlan& plan, const BatchOptions& o, const Prepared& p);

// The search the options ask for on the prepared data, with the run's K; no progress line.
BatchSearch batchSearch(const BatchOptions& o, const Prepared& p, int K);

} // namespace brevold
