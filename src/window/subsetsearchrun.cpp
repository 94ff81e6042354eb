/*
 * Builds an engine and the runner that works its slots on threads, and makes sure started threads
 * are stopped and joined before either object goes.
 */
#include "subsetsearchrun.h"

namespace brevold {

SubsetSearchRun::SubsetSearchRun(const Workspace& ws, const SearchPlan& plan)
    : engine_(std::make_unique<SearchEngine>(ws, plan))
{
    const int slots = engine_->slotCount();
    runner_ = std::make_unique<SlotRunner>(*engine_, 0, slots, std::vector<SlotState>(std::size_t(slots)));
}

SubsetSearchRun::~SubsetSearchRun()
{
    if (started_ && !joined_) {
        runner_->stop();
        runner_->join();
    }
}

int SubsetSearchRun::start(int threads)
{
    const int started = runner_->start(threads);
    // Set only after the runner returns, so a start() that throws leaves the destructor nothing to
    // join.
    started_ = true;
    return started;
}

void SubsetSearchRun::join()
{
    if (started_ && !joined_)
        runner_->join();
    joined_ = true;
}

} // namespace brevold
