#pragma once

// The one limit and the one time estimate of a subset search, which the window and the batch
// tool both apply, so that what one starts the other would start too and their estimates agree.
#include "searchplan.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace brevold {

// The most subsets a search takes: as many as the full search of 31 attributes.
inline constexpr std::uint64_t kMaxSubsets = std::uint64_t(1) << 31;
// The most best subsets a ranked search keeps.
inline constexpr int kMaxTop = 10000;
// A search estimated to take longer than this starts only once the user agrees (the window).
inline constexpr double kConfirmSeconds = 3600.0;
// How long a calibration runs the search.
inline constexpr std::chrono::milliseconds kCalibrationSpan{200};

// The number of subsets the range walks for attrCount attributes, in floating point: it holds
// the ranges past what subsetCount can count (up to 2^100).
double subsetCountReal(int attrCount, const SubsetRange& range);

// A count of subsets as messages write it: every digit where a double holds it exactly (below
// 2^53), else "about 6.8e29".
std::string subsetCountText(double count);

// What a search of `count` subsets asks for before it starts, given its estimated time
// (negative: not known yet).
enum class SubsetVerdict { Start, Confirm, Refuse };
SubsetVerdict subsetVerdict(double count, double seconds);

// The search's own rate on the sets `ws` holds: the plan searched on `threads` threads (never
// more than its slots) for about `span`, or until its first masks are done, then stopped. Its
// first masks are its dearest (nothing yet shared between them) and its blocks shorter than a
// search's, so the rate errs on the slow side.
struct SearchRate {
    double perSecond = 0.0; // subsets per second of all the threads, 0 when none was done
    int threads = 0;        // the threads that ran
};
// Throws what the engine throws.
SearchRate calibrateSearchRate(const Workspace& ws, const SearchPlan& plan, int threads,
                               std::chrono::milliseconds span = kCalibrationSpan);

} // namespace brevold
