/*
 * Runs an exhaustive attribute subset search on worker threads while the calling thread keeps
 * answering events. The run method starts the slots through runner_ and then waits; during the
 * wait each tick lets Progress sum the slots' counters and pass them to the SearchView. Failures
 * come back as a result with an outcome and a message, and the closing report lines are written
 * only when there was none.
 */
#include "windowsearch.h"

#include "report/searchreport.h"
#include "search/searchengine.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <limits>
#include <system_error>

namespace brevold {

// The progress as the slots' counters give it.
struct WindowSearch::Progress {
    int step = 80;
    std::int64_t last = 0; // a slot's last mask number
    int total = 0;
    int shown = 0; // the estimate's last count

    void show(const SearchRunner& runner, SearchView& view)
    {
        std::int64_t sum = 0;
        for (int i = 0; i < runner.slotCount(); ++i)
            sum += std::min(runner.slotMasksDone(i), last);
        const int done = int(sum);
        // Polling can jump past several multiples, so done is rounded down: at step 80, 247 gives
        // 240, which is shown once until 320 is reached. Below 80 the multiple is 0 and no
        // estimate is shown.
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

WindowSearch::WindowSearch(QObject* parent) : QObject(parent), runner_(new SearchRunner(this))
{
    // Answering the window after every mask would cost more than the masks.
    runner_->setInterval(std::chrono::milliseconds(1));
}

WindowSearchResult WindowSearch::run(const Workspace& ws, const SearchPlan& plan, bool logging, double startTime,
                                     Report& report, SearchView& view)
{
    using Outcome = WindowSearchResult::Outcome;
    if (std::string refusal = SearchEngine::rangeRefusal(ws); !refusal.empty())
        return refused(Outcome::Limit, std::move(refusal));

    // One thread per slot; more slots than masks are narrowed to one mask each.
    runner_->setHandOver(logging ? &report : nullptr);
    std::string failure;
    int started = 0;
    try {
        started = runner_->start(ws, plan, std::numeric_limits<int>::max());
    } catch (const std::system_error&) {
        // Falls through with started at 0, so the wait is skipped, yet the event loop passes below
        // still run before the error is returned.
        failure = "Thread creation error.";
    } catch (const std::exception& e) {
        return refused(Outcome::Error, e.what());
    }
    SearchOutcome outcome;
    if (started > 0) {
        Progress progress{plan.kMode == KMode::FixedK ? 80 : 5, runner_->positionsIn(0) - 1};
        // Four attributes in four slots give 4 positions each, so last is 3 and total is 12.
        progress.total = int(progress.last * runner_->slotCount());
        if (started < runner_->slotCount()) {
            failure = "Thread creation error.";
            runner_->stop();
        }
        const QMetaObject::Connection shown =
            connect(runner_, &SearchRunner::ticked, this, [&] { progress.show(*runner_, view); });
        outcome = runner_->wait();
        // The lambda holds progress and view by reference, so the connection must not outlive this
        // block.
        disconnect(shown);
    }
    for (int i = 0; i < 1000; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);

    // A thread that could not start outranks whatever failure the stopped slots report.
    if (failure.empty())
        failure = outcome.failure;
    if (!failure.empty())
        return refused(Outcome::Error, std::move(failure));
    reportSearchBest(report, outcome.best.mask, outcome.best.K, outcome.best.acc, startTime);
    WindowSearchResult result;
    result.acc = outcome.best.acc;
    result.K = outcome.best.K;
    result.mask = outcome.best.mask;
    return result;
}

} // namespace brevold
