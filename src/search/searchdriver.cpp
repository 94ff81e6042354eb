/*
 * Drives a SlotRunner to its end from one thread, in rounds: wait, save if due, put this process's
 * counts through the reduction, show progress. A failure found in a round stops the runner, but
 * the loop is left only when the reduced counts say nothing runs, so processes sharing a reduction
 * leave in the same round. After the join the outcome is picked from the failures in a fixed
 * order, and the last checkpoint is written only if none was found.
 */
#include "searchdriver.h"

#include "checkpoint.h"

#include <optional>
#include <system_error>

namespace brevold {

namespace {

using Clock = std::chrono::steady_clock;

// The periodic save; a failed one is kept and not tried again.
class Saver {
public:
    Saver(const SlotRunner& runner, const DriveSettings& settings)
        : runner_(runner), path_(settings.checkpoint),
          every_(std::chrono::duration<double>(settings.checkpointSeconds)), last_(Clock::now())
    {
    }
    void saveIfDue()
    {
        // The first failure turns later periodic saves off; driveSearch reads it through failure()
        // and stops the run.
        if (path_.empty() || failure_ || Clock::now() - last_ < every_)
            return;
        failure_ = save();
        // Taken after the save, so a slow save does not shorten the pause before the next one.
        last_ = Clock::now();
    }
    std::optional<std::string> save() const
    {
        return saveCheckpoint(path_, runner_.engine(), runner_.first(), runner_.end(), runner_.snapshot());
    }
    bool active() const { return !path_.empty(); }
    const std::optional<std::string>& failure() const { return failure_; }

private:
    const SlotRunner& runner_;
    std::string path_;
    std::chrono::duration<double> every_;
    Clock::time_point last_;
    std::optional<std::string> failure_;
};

} // namespace

double driveBlockSeconds(bool progress)
{
    // Shorter blocks share less, so a line redrawn every few looks is enough.
    constexpr double kProgressSeconds = 10.0;
    return progress ? kProgressSeconds : kLongestBlockSeconds;
}

DriveOutcome driveSearch(SlotRunner& runner, const DriveSettings& settings, DriveObserver& observer,
                         const DriveReduce& reduce)
{
    auto look = [&reduce](const DriveCounts& mine) { return reduce ? reduce(mine) : mine; };
    const std::int64_t total = runner.engine().masksIn(0, runner.engine().slotCount());
    // Counted before the threads start, which keeps resumed work apart from this run's. This is a
    // reduction too, so every process of a job has to join it.
    const std::int64_t since = look({runner.masksDone(), true, false}).done;
    bool started = true;
    try {
        runner.start(settings.threads);
    } catch (const std::system_error&) {
        started = false;
    }
    const auto start = Clock::now();
    Saver saver(runner, settings);
    for (;;) {
        // Taken before masksDone is read below, so once the slots have ended the count reported is
        // the final one.
        const bool ended = runner.waitFor(settings.lookEvery);
        // Ahead of the look, so that a failed save is reported in the same round, even the last.
        saver.saveIfDue();
        const DriveCounts all = look({runner.masksDone(), !ended,
                                      !started || runner.hasFailed() || saver.failure() || observer.failed()});
        // The failure may be another process's. This one then stops its slots as well, but keeps
        // looping until the reduced counts show that all have ended.
        if (all.failed)
            runner.stop();
        observer.progress(all.done, total, since, std::chrono::duration<double>(Clock::now() - start).count());
        if (!all.running)
            break;
    }
    runner.join();
    observer.ended();

    using Kind = DriveOutcome::Kind;
    if (observer.failed())
        return {Kind::Stopped, {}};
    if (!started)
        return {Kind::Failed, "Thread creation error."};
    if (saver.failure())
        return {Kind::CheckpointFailed, *saver.failure()};
    if (std::string failure = runner.failure(); !failure.empty())
        return {Kind::Failed, std::move(failure)};
    // The threads are joined, so this snapshot holds the final state, which the last periodic save
    // may lack.
    if (saver.active())
        if (auto reason = saver.save())
            return {Kind::CheckpointFailed, std::move(*reason)};
    return {};
}

} // namespace brevold
