#include "batchsearch.h"

#include "crossval/assembly.h"
#include "report/clock.h"
#include "report/searchreport.h"
#include "data/files.h"
#include "data/place.h"
#include "search/checkpoint.h"
#include "report/progressline.h"
#include "search/slotrunner.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <system_error>

namespace brevold {

namespace {

// Passes lines on until one cannot be written; then keeps the reason and stops the search,
// whose report could not be read anyway.
class GuardedSink : public LineSink {
public:
    GuardedSink(LineSink& out, SlotRunner& runner) : out_(out), runner_(runner) {}
    void LogLine(const std::string& s) override
    {
        if (failure_)
            return;
        try {
            out_.LogLine(s);
        } catch (const std::exception& e) {
            failure_ = e.what();
            runner_.stop();
        }
    }
    const std::optional<std::string>& failure() const { return failure_; }

private:
    LineSink& out_;
    SlotRunner& runner_;
    std::optional<std::string> failure_;
};

// The progress line on standard error, redrawn in place and wiped at the end.
class ProgressDisplay {
public:
    explicit ProgressDisplay(bool on) : on_(on) {}
    ~ProgressDisplay() { clear(); }
    void draw(const SlotRunner& runner, std::int64_t since, double seconds)
    {
        if (!on_)
            return;
        const std::string line = progressLine(runner.masksDone(), runner.masksTotal(), since, seconds);
        std::fprintf(stderr, "\r\033[K%s", line.c_str());
        std::fflush(stderr);
        drawn_ = true;
    }
    void clear()
    {
        if (drawn_)
            std::fputs("\r\033[K", stderr);
        drawn_ = false;
    }

private:
    bool on_;
    bool drawn_ = false;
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
    AssembleFold(ws, folds, folds);
    try {
        const SearchEngine engine(ws, search.plan);
        claim = claimCheckpoint(search.checkpoint, engine, 0, engine.slotCount());
    } catch (const FileError& e) {
        return checkpointFailure(e.what());
    } catch (const CheckpointError& e) {
        return checkpointFailure(e.what(), e.line);
    } catch (const std::exception& e) {
        return failed(BatchSearchOutcome::Kind::Failed, e.what());
    }
    return {};
}

BatchSearchOutcome runBatchSearch(const Workspace& ws, const BatchSearch& search, LineSink& out, char sep)
{
    using Clock = std::chrono::steady_clock;
    const double startTime = nowDateTime();
    std::optional<SearchEngine> engine;
    try {
        engine.emplace(ws, search.plan);
    } catch (const std::exception& e) {
        return failed(BatchSearchOutcome::Kind::Failed, e.what());
    }
    const int slotCount = engine->slotCount();
    std::vector<SlotState> states(static_cast<std::size_t>(slotCount));
    if (!search.checkpoint.empty()) {
        try {
            states = resumeStates(search.checkpoint, *engine, 0, slotCount);
        } catch (const FileError& e) {
            return checkpointFailure(e.what());
        } catch (const CheckpointError& e) {
            return checkpointFailure(e.what(), e.line);
        }
    }
    SlotRunner runner(*engine, 0, slotCount, std::move(states));
    GuardedSink guarded(out, runner);
    if (search.log)
        runner.setLog(&guarded, sep);
    const std::int64_t since = runner.masksDone();
    try {
        runner.start(search.threads);
    } catch (const std::system_error&) {
        return failed(BatchSearchOutcome::Kind::Failed, "Thread creation error.");
    }

    ProgressDisplay progress(search.progress);
    const auto started = Clock::now();
    auto lastSave = started;
    const auto saveEvery = std::chrono::duration<double>(search.checkpointSeconds);
    std::optional<std::string> saveFailure;
    while (!runner.waitFor(std::chrono::milliseconds(200))) {
        const auto now = Clock::now();
        progress.draw(runner, since, std::chrono::duration<double>(now - started).count());
        if (!search.checkpoint.empty() && !saveFailure && now - lastSave >= saveEvery) {
            saveFailure = saveCheckpoint(search.checkpoint, *engine, 0, slotCount, runner.snapshot());
            if (saveFailure)
                runner.stop();
            lastSave = now;
        }
    }
    runner.join();
    progress.clear();
    if (guarded.failure())
        return failed(BatchSearchOutcome::Kind::OutputFailed, *guarded.failure());
    if (saveFailure)
        return checkpointFailure(*saveFailure);
    if (const std::string failure = runner.failure(); !failure.empty())
        return failed(BatchSearchOutcome::Kind::Failed, failure);
    if (!search.checkpoint.empty()) {
        if (const auto reason = saveCheckpoint(search.checkpoint, *engine, 0, slotCount, runner.snapshot()))
            return checkpointFailure(*reason);
    }
    const SearchBest best = runner.best();
    Report report(guarded, sep);
    const double days = reportSearchBest(report, best.mask, best.K, best.acc, startTime);
    if (guarded.failure())
        return failed(BatchSearchOutcome::Kind::OutputFailed, *guarded.failure());
    BatchSearchOutcome done;
    done.slots = slotCount;
    done.best = {best.acc, best.K, best.mask, days * 86400.0};
    return done;
}

} // namespace brevold
