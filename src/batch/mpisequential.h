#pragma once

// The sequential searches and the nested cross-validation of brevold-mpi: every rank follows
// the same path, each step's candidates shared out over the ranks, and the outer folds of a
// nested cross-validation shared out likewise.
#include "batchcommon.h"
#include "batchresults.h"
#include "mpijob.h"
#include "report/report.h"
#include "topreport.h"
#include "search/sequentialsearch.h"

#include <stdexcept>

namespace brevold {

// What a rank throws when a lower rank's candidate failed: that rank reports it.
class FailedOnAnotherRank : public std::runtime_error {
public:
    FailedOnAnotherRank() : std::runtime_error("failed on another rank") {}
};

// A step's masks in contiguous shares, rank by rank in order, each rank's share over its
// `threads`; one gathering of the scores to every rank per step. Throws what the lowest
// failing rank's scorers throw on that rank, FailedOnAnotherRank on the others.
class RankScores : public StepScores {
public:
    RankScores(const Job& job, const ScorerSource& source, int threads);
    std::vector<SubsetScore> scoreAll(const std::vector<std::string>& masks) override;

private:
    const Job& job_;
    ThreadedScores local_;
};

// The sequential search over every rank on the sets the run left, each rank on `threads`;
// rank 0 reports its path and best as the batch tool does, keeps them in `results` and the
// rest for the ranked lines in `input`. The job's status.
int sequentialOverRanks(Job& job, const BatchOptions& o, const Prepared& p, const SearchPlan& plan, int threads,
                        Report& report, BatchResults& results, TopInput& input);

// --nested over every rank: each rank its contiguous share of the outer folds, gathered on
// rank 0, which reports them and keeps them in `results`. The job's status.
int nestedOverRanks(Job& job, const BatchOptions& o, const Prepared& p, const SearchPlan& plan, Report& report,
                    BatchResults& results);

} // namespace brevold
