#pragma once

#include "report/report.h"
#include "search/searchplan.h"
#include "searchrunner.h"

#include <QObject>

#include <cstdint>
#include <string>

namespace brevold {

// What the window shows of a running search. Called on the window's thread.
class SearchView {
public:
    virtual ~SearchView() = default;
    // The progress bar: masks done, summed over the slots (each slot's count stops at its last
    // mask's number, so a whole search ends slots - 1 short of 2^attributes - 1).
    virtual void showProgress(int done) = 0;
    // The status bar's estimate, once `done` of `total` masks are done; `done` is a multiple of
    // `step` (80 with a fixed K, 5 with every K), so it changes only every step.
    virtual void showEstimate(int step, int done, int total) = 0;
};

struct WindowSearchResult {
    enum class Outcome {
        Finished, // acc, K and mask hold the best slot's result; the report has been logged
        Limit,    // refused before any thread started: message for a plain message box
        Error,    // a thread could not start or a slot failed: message for an error box
    };
    Outcome outcome = Outcome::Finished;
    std::string message;
    double acc = 0.0;
    std::int32_t K = 0;
    std::string mask;
};

// The window's exhaustive attribute subset search: the engine's slots (2^slotBits of the
// plan, narrowed to the attributes), each on a thread of its own, run by the window's runner
// with the mask lines handed over one mask at a time. The window answers its events meanwhile,
// so it stays responsive and a Stop click arrives, and shows the slots' counters every
// millisecond.
class WindowSearch : public QObject {
public:
    explicit WindowSearch(QObject* parent = nullptr);

    // The whole search on the sets `ws` holds: the threads, the wait, 1000 further passes of
    // the event loop, the best slot (the lowest on ties) and the closing report lines, all
    // through `report`. The mask lines only when `logging`. `startTime` is the date-time the
    // closing duration counts from.
    WindowSearchResult run(const Workspace& ws, const SearchPlan& plan, bool logging, double startTime,
                           Report& report, SearchView& view);

    // Stops every slot at its next mask (or K). Safe at any time; nothing when no search runs.
    void stop() { runner_->stop(); }
    bool isRunning() const { return runner_->isRunning(); }

    // How the threads are started: for a test, one that fails.
    void setThreadStart(SearchRunner::ThreadStart start) { runner_->setThreadStart(std::move(start)); }

private:
    struct Progress;

    SearchRunner* runner_;
};

} // namespace brevold
