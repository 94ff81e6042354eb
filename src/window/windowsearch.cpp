#include "windowsearch.h"

#include "report/searchreport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <system_error>

namespace brevold {

// Mask lines from the walking threads: each mask's go to the report on the window's thread
// while its thread waits, so no thread runs ahead of the log.
class WindowSearch::LineHandOver : public MaskLineSink {
public:
    LineHandOver(QObject& windowSide, Report& report) : windowSide_(windowSide), report_(report) {}
    void takeLines(const std::vector<std::string>& lines) override
    {
        QMetaObject::invokeMethod(
            &windowSide_,
            [this, &lines] {
                for (const std::string& line : lines)
                    report_.line(line);
            },
            Qt::BlockingQueuedConnection);
    }

private:
    QObject& windowSide_;
    Report& report_;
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

void WindowSearch::waitForSlots(SlotRunner& runner, Progress& progress, SearchView& view)
{
    using std::chrono::milliseconds;
    QEventLoop loop;
    QTimer look;
    look.setTimerType(Qt::PreciseTimer);
    connect(&look, &QTimer::timeout, &loop, [&] {
        progress.show(runner, view);
        if (runner.waitFor(milliseconds(0)))
            loop.quit();
    });
    look.start(1);
    if (!runner.waitFor(milliseconds(0)))
        loop.exec();
    progress.show(runner, view);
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
    LineHandOver handOver(*this, report);
    if (logging)
        runner.setLiveLog(report, handOver);
    runner.setThreadStart(threadStart_);
    Progress progress{plan.kind == SearchKind::FixedK ? 80 : 5, engine->masksPerSlot() - 1};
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
    waitForSlots(runner, progress, view);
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
