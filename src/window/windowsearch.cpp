#include "windowsearch.h"

#include "report/searchreport.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>
#include <exception>
#include <optional>
#include <system_error>

namespace brevold {

// Mask lines from the walking threads: each mask's go to the report on the window's thread
// while its thread waits, so no thread runs ahead of the log. A plain mutex and condition
// variable: the waits sleep in the kernel at once, and every line crosses under the lock.
class WindowSearch::LineHandOver : public MaskLineSink {
public:
    explicit LineHandOver(Report& report) : report_(report) {}

    // On a walking thread.
    void takeLines(const std::vector<std::string>& lines) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::uint64_t ticket = ++posted_;
        pending_.push_back(&lines);
        lock.unlock();
        offered_.notify_one(); // unlocked: the window's thread wakes to a free mutex
        lock.lock();
        taken_.wait(lock, [&] { return served_ >= ticket; });
    }

    // On the window's thread: waits up to `d` for lines, then logs every mask's lines handed
    // over so far, in the order they came, and lets their threads go on.
    void serve(std::chrono::milliseconds d)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!offered_.wait_for(lock, d, [&] { return !pending_.empty(); }))
            return;
        for (const std::vector<std::string>* lines : pending_)
            for (const std::string& line : *lines)
                report_.line(line);
        pending_.clear();
        served_ = posted_;
        lock.unlock();
        taken_.notify_all();
    }

private:
    Report& report_;
    std::mutex mutex_;
    std::condition_variable offered_;
    std::condition_variable taken_;
    std::vector<const std::vector<std::string>*> pending_;
    std::uint64_t posted_ = 0;
    std::uint64_t served_ = 0;
};

// The progress as the slots' counters give it.
struct WindowSearch::Progress {
    int step = 80;
    std::int64_t last = 0; // a slot's last mask number
    int total = 0;
    int shown = 0; // the estimate's last count

    void show(const SlotRunner& runner, SearchView& view)
    {
        std::int64_t sum = 0;
        for (int i = 0; i < runner.end() - runner.first(); ++i)
            sum += std::min(runner.slotMasksDone(i), last);
        const int done = int(sum);
        if (const int multiple = done - done % step; multiple > shown) {
            shown = multiple;
            view.showEstimate(step, multiple, total);
        }
        view.showProgress(done);
    }
};

namespace {

WindowSearchResult refused(WindowSearchResult::Outcome outcome, std::string message)
{
    WindowSearchResult r;
    r.outcome = outcome;
    r.message = std::move(message);
    return r;
}

} // namespace

void WindowSearch::stop()
{
    if (runner_)
        runner_->stop();
}

void WindowSearch::waitForSlots(SlotRunner& runner, LineHandOver& handOver, Progress& progress, SearchView& view)
{
    using std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;
    // Each pass sleeps until a mask's lines come or 1 ms has passed. Every millisecond the
    // window answers its events (a Stop click arrives here) and shows the progress: answering
    // them after every mask would cost more than the masks.
    Clock::time_point answered = Clock::now();
    for (;;) {
        handOver.serve(milliseconds(1));
        const bool done = runner.waitFor(milliseconds(0));
        if (done || Clock::now() - answered >= milliseconds(1)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            progress.show(runner, view);
            answered = Clock::now();
        }
        if (done)
            break;
    }
    handOver.serve(milliseconds(0));
}

WindowSearchResult WindowSearch::run(const Workspace& ws, const SearchPlan& plan, bool logging, double startTime,
                                     Report& report, SearchView& view)
{
    using Outcome = WindowSearchResult::Outcome;
    if (std::string refusal = SearchEngine::rangeRefusal(ws); !refusal.empty())
        return refused(Outcome::Limit, std::move(refusal));
    std::optional<SearchEngine> engine;
    try {
        engine.emplace(ws, plan);
    } catch (const std::exception& e) {
        return refused(Outcome::Error, e.what());
    }

    // One thread per slot; more slots than masks are narrowed to one mask each.
    const int slotCount = engine->slotCount();
    SlotRunner runner(*engine, 0, slotCount, std::vector<SlotState>(std::size_t(slotCount)));
    LineHandOver handOver(report);
    if (logging)
        runner.setLiveLog(report, handOver);
    runner.setThreadStart(threadStart_);
    Progress progress{plan.kind == KMode::FixedK ? 80 : 5, engine->positionsIn(0) - 1};
    progress.total = int(progress.last * slotCount);

    std::string failure;
    runner_ = &runner;
    try {
        if (runner.start(slotCount) < slotCount)
            failure = "Thread creation error.";
    } catch (const std::system_error&) {
        failure = "Thread creation error.";
    }
    if (!failure.empty())
        runner.stop();
    waitForSlots(runner, handOver, progress, view);
    runner.join();
    runner_ = nullptr;
    for (int i = 0; i < 1000; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);

    if (failure.empty())
        failure = runner.failure();
    if (!failure.empty())
        return refused(Outcome::Error, std::move(failure));
    const SearchBest best = runner.best();
    reportSearchBest(report, best.mask, best.K, best.acc, startTime);
    WindowSearchResult result;
    result.acc = best.acc;
    result.K = best.K;
    result.mask = best.mask;
    return result;
}

} // namespace brevold
