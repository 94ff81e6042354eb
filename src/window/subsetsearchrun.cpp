/*
 * Runs one subset search in the background by pairing a search engine with a runner that covers
 * its slots from 0 to slotCount(). The runner works on the engine, so the engine is built first
 * and, by member order, destroyed last. A caller goes through start(), polling, an optional
 * stop(), then join() before it reads results.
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
    // When start() throws, started_ stays false, so no join is tried.
    if (started_ && !joined_) {
        runner_->stop();
        runner_->join();
    }
}

int SubsetSearchRun::start(int threads)
{
    const int started = runner_->start(threads);
    started_ = true;
    return started;
}

void SubsetSearchRun::join()
{
    if (started_ && !joined_)
        runner_->join();
    joined_ = true;
}

double calibrateSearchRate(const Workspace& ws, const SearchPlan& plan, int threads, std::chrono::milliseconds span)
{
    using Clock = std::chrono::steady_clock;
    SubsetSearchRun run(ws, plan);
    const Clock::time_point begin = Clock::now();
    run.start(threads);
    // The first masks of a walk are its dearest (nothing yet shared), so the rate errs on the slow side.
    while (!run.finished() && Clock::now() - begin < span)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    run.stop();
    run.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return seconds > 0 && run.done() > 0 ? double(run.done()) / seconds : 0.0;
}

} // namespace brevold
