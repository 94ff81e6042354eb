#pragma once

// The search's part of brevold-mpi: each rank's range of the slots, its checkpoint, the drive
// loop over the job and the best reduced to rank 0.
#include "batchoptions.h"
#include "report/report.h"
#include "data/files.h"
#include "data/workspace.h"
#include "mpijob.h"
#include "search/searchengine.h"
#include "search/searchsummary.h"

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace brevold {

// What this rank searches, checked on every rank before the run reports anything.
struct RankSearch {
    std::optional<SearchEngine> engine; // the exhaustive search's
    int threads = 1;
    int first = 0;
    int end = 0;
    std::string checkpoint; // this rank's file, when --checkpoint is given
    FileLock lock;          // on it, held until the search's last save
    std::vector<SlotState> states;
};

// The search's threads on this rank: --threads, else the cores shared by the ranks here.
int rankThreads(const CLI::App& app, const BatchOptions& o, const Job& job);

// Rank 0 writes the split before the checkpoints are read: never over one of them. A status.
int splitOverCheckpoint(const Job& job, const BatchOptions& o);

// Builds this rank's search on the sets the run will leave (its last fold assembled) and
// refuses, on every rank at once, what would fail only after the run: sets that differ from
// rank 0's (named by its attributes, `names`, when only their order differs), a checkpoint that
// cannot be taken up or saved (saveFirstCheckpoint saves it). A sequential strategy gets its
// threads and no engine. The job's status.
int prepareSearch(Job& job, const CLI::App& app, const BatchOptions& o, Workspace& ws,
                  const std::vector<std::string>& names, const SearchPlan& asked, RankSearch& rs);

// Each rank's checkpoint saved as prepareSearch read it, as the search starts. The job's status.
int saveFirstCheckpoint(Job& job, const RankSearch& rs);

// The ranked lists of a search that keeps them, merged from every rank.
struct RankedLists {
    std::vector<RankedMask> top;
    std::vector<RankedMask> perSize; // index = size, K 0 where none
};

// The search over every rank, after the run; rank 0 reports the best and keeps it in
// `summary`, and when the plan keeps ranked lists, the merged lists in `ranked`. The job's
// status.
int searchOverRanks(Job& job, const BatchOptions& o, RankSearch& rs, Report& report, SearchSummary& summary,
                    RankedLists& ranked);

} // namespace brevold
