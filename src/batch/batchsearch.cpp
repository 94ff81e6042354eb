/*
 * Runs a subset search within one process and turns its failures into outcomes that name their
 * kind. An engine built over the assembled workspace defines the slots, a runner holds their
 * states, and the drive works through them on the requested threads. Report lines and progress
 * looks both pass through one guard, which can stop the runner. Claiming a checkpoint comes first,
 * if used: its states then arrive in the search's `resumed` and spare a second read.
 */
#include "batchsearch.h"

#include "crossval/assembly.h"
#include "report/clock.h"
#include "report/searchreport.h"
#include "data/files.h"
#include "data/place.h"
#include "search/checkpoint.h"
#include "report/progressline.h"
#include "search/slotrunner.h"

#include <cstdio>
#include <exception>
#include <optional>

namespace brevold {

namespace {

// Passes lines on until one cannot be written; then keeps the reason and stops the search,
// whose report could not be read anyway. Its failure ends the drive.
class GuardedLines : public LineSink, public SearchProgress {
public:
    GuardedLines(Report& out, SlotRunner& runner, const BatchSearch& search)
        : SearchProgress(search.progress), out_(out), runner_(runner), look_(search.look)
    {
    }
    void LogLine(const std::string& s) override
    {
        // Later lines are dropped, so the first failure's reason is the one reported.
        if (failure_)
            return;
        try {
            out_.line(s);
        } catch (const std::exception& e) {
            failure_ = e.what();
            runner_.stop();
        }
    }
    void progress(std::int64_t done, std::int64_t total, std::int64_t since, double seconds) override
    {
        SearchProgress::progress(done, total, since, seconds);
        // Once `look_` has returned true it is not asked again.
        if (look_ && !stopped_ && look_(done, total)) {
            stopped_ = true;
            runner_.stop();
        }
    }
    // A stop asked for by `look_` is not a failure, so such a search still gets its closing
    // report.
    bool failed() const override { return failure_.has_value(); }
    const std::optional<std::string>& failure() const { return failure_; }
    bool stopped() const { return stopped_; }

private:
    Report& out_;
    SlotRunner& runner_;
    // Refers to the caller's BatchSearch, which must outlive this object.
    const std::function<bool(std::int64_t, std::int64_t)>& look_;
    std::optional<std::string> failure_;
    bool stopped_ = false;
};

BatchSearchOutcome failed(BatchSearchOutcome::Kind kind, const std::string& message)
{
    BatchSearchOutcome o;
    o.kind = kind;
    o.message = message;
    return o;
}

BatchSearchOutcome checkpointFailure(const std::string& message, int line = 0)
{
    return failed(BatchSearchOutcome::Kind::CheckpointFailed,
                  withPlace(message, Language::English, line));
}

} // namespace

BatchSearchOutcome claimBatchCheckpoint(Workspace& ws, int folds, const BatchSearch& search, CheckpointClaim& claim)
{
    // Folds count from 1, so with 10 folds this assembles fold 10, the sets a run ends on; the
    // checkpoint is checked against those.
    AssembleFold(ws, folds, folds);
    scaleAssembled(ws, search.plan.scaling);
    try {
        const SearchEngine engine(ws, search.plan);
        claim = claimCheckpoint(search.checkpoint, engine, 0, engine.slotCount(), search.threads);
    } catch (const FileError& e) {
        return checkpointFailure(e.what());
    } catch (const CheckpointError& e) {
        return checkpointFailure(e.what(), e.line);
    } catch (const std::exception& e) {
        return failed(BatchSearchOutcome::Kind::Failed, e.what());
    }
    return {};
}

BatchSearchOutcome runBatchSearch(const Workspace& ws, const BatchSearch& search, Report& out)
{
    // Taken before the engine is built and a checkpoint read, so the reported duration includes
    // both.
    const double startTime = nowDateTime();
    std::optional<SearchEngine> engine;
    try {
        engine.emplace(ws, search.plan, driveBlockSeconds(search.progress));
    } catch (const std::exception& e) {
        return failed(BatchSearchOutcome::Kind::Failed, e.what());
    }
    const int slotCount = engine->slotCount();
    // With nothing to resume, these default states are where the slots start.
    std::vector<SlotState> states(static_cast<std::size_t>(slotCount));
    // A claimed checkpoint was read and its results evaluated again: not twice.
    if (search.resumed.size() == states.size()) {
        states = search.resumed;
    } else if (!search.checkpoint.empty()) {
        try {
            states = resumeStates(search.checkpoint, *engine, 0, slotCount, search.threads);
        } catch (const FileError& e) {
            return checkpointFailure(e.what());
        } catch (const CheckpointError& e) {
            return checkpointFailure(e.what(), e.line);
        }
    }
    SlotRunner runner(*engine, 0, slotCount, std::move(states));
    GuardedLines guarded(out, runner, search);
    // Wrapping the guard rather than `out` puts the mask lines and the closing report under the
    // same failure handling, with `out`'s number format.
    Report report(guarded, out.numbers());
    if (search.log)
        runner.setLog(report);
    const DriveOutcome driven = driveSearch(runner, {search.threads, search.checkpoint, search.checkpointSeconds}, guarded);
    switch (driven.kind) {
    case DriveOutcome::Kind::Finished:
        break;
    case DriveOutcome::Kind::Stopped:
        // Dereferencing relies on this outcome arising only from a failed line.
        return failed(BatchSearchOutcome::Kind::OutputFailed, *guarded.failure());
    case DriveOutcome::Kind::Failed:
        return failed(BatchSearchOutcome::Kind::Failed, driven.message);
    case DriveOutcome::Kind::CheckpointFailed:
        return checkpointFailure(driven.message);
    }
    const SearchBest best = runner.best();
    const double days = reportSearchBest(report, best.mask, best.K, best.acc, startTime);
    // The guard swallows write errors, so one in the closing lines shows up only here.
    if (guarded.failure())
        return failed(BatchSearchOutcome::Kind::OutputFailed, *guarded.failure());
    BatchSearchOutcome done;
    done.slots = slotCount;
    done.stopped = guarded.stopped();
    // The report gives days: 0.5 becomes 43200 seconds.
    done.best = {best.acc, best.K, best.mask, days * 86400.0};
    if (search.plan.keepsRanks(ws.FAttrCount)) {
        done.top = runner.top();
        done.perSize = runner.bestPerSize();
    }
    return done;
}

void SearchProgress::progress(std::int64_t done, std::int64_t total, std::int64_t since, double seconds)
{
    if (line_.on())
        line_.draw(progressLine(done, total, since, seconds));
}

} // namespace brevold
