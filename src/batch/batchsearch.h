#pragma once

#include "crossval/scaling.h"
#include "report/progressline.h"
#include "report/report.h"
#include "search/checkpoint.h"
#include "search/searchdriver.h"
#include "search/searchengine.h"
#include "search/searchsummary.h"

#include <functional>
#include <string>

namespace brevold {

// The batch tool's search: the engine's slots on this process's threads, nobody handed
// anything per mask.
struct BatchSearch {
    SearchPlan plan;
    int threads = 1;
    bool log = false;              // the mask lines, in slot order and mask order
    std::string checkpoint;        // resume from and save to this file, when not empty
    std::vector<SlotState> resumed; // its states as claimed (claimBatchCheckpoint), or none: read then
    double checkpointSeconds = 5;  // how often
    bool progress = false;         // a progress line on standard error
    // Asked at every look with the masks done of all; true stops the search, which then ends
    // as at its end (its checkpoint saved) but with `stopped` set. None: never stops.
    std::function<bool(std::int64_t done, std::int64_t total)> look;
};

struct BatchSearchOutcome {
    enum class Kind { Finished, Failed, CheckpointFailed, OutputFailed } kind = Kind::Finished;
    std::string message;
    int slots = 0;      // the search's slot count
    bool stopped = false; // by BatchSearch::look, before every mask was walked
    SearchSummary best; // when finished; its seconds those of the closing line
    // When the plan keeps ranked lists: the N best and the best of each size.
    std::vector<RankedMask> top;
    std::vector<RankedMask> perSize;
};

// Claims the search's checkpoint into `claim` before the run (see claimCheckpoint), against
// the engine of the sets the run leaves in `ws` (its last of `folds` folds assembled, and
// scaled as the search says). Finished
// when claimed; else Failed or CheckpointFailed with the message.
BatchSearchOutcome claimBatchCheckpoint(Workspace& ws, int folds, const BatchSearch& search, CheckpointClaim& claim);

// Runs the search and prints its lines to the report (the mask lines, then the closing report).
BatchSearchOutcome runBatchSearch(const Workspace& ws, const BatchSearch& search, Report& report);

// A search's progress line on standard error, redrawn in place at every look and wiped at the
// end; nothing when off.
class SearchProgress : public DriveObserver {
public:
    explicit SearchProgress(bool on) : line_(stderr, on, TerminalProgress::Redraw::Wipe) {}
    void progress(std::int64_t done, std::int64_t total, std::int64_t since, double seconds) override;
    void ended() override { line_.clear(); }

private:
    TerminalProgress line_;
};

} // namespace brevold
