#pragma once

#include "report/report.h"
#include "search/searchplan.h"
#include "search/sequentialsearch.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QTimer;

namespace brevold {

// What a search job hands back once its threads have ended.
struct SearchOutcome {
    std::string failure; // the lowest failing slot's, or empty
    SearchBest best;     // the best slot's, the lowest on ties; after a stop, the best so far
    // Plans that keep ranks: the ranked best and the best of every subset size.
    std::vector<RankedMask> top;
    std::vector<RankedMask> perSize;
    std::int64_t done = 0; // masks wholly done; subsets scored by a path
    std::int64_t total = 0; // 0 for a path, whose length is not known before
    // A sequential search's: its path (so far, after a stop) and the sd of each size's best.
    bool sequential = false;
    bool stopped = false;
    std::vector<PathStep> path;
    std::vector<std::optional<double>> perSizeSd;
};

// The window's one way to run a search. A job is the engine's slots on threads of their own;
// its cancellation flag is the slots' stop flag, and its outcome, returned by value, is set on
// the window's thread (finished) once they have ended. Meanwhile the window's thread answers
// its events and reads the counters on a timer (ticked); it never waits for a worker.
//
// With a hand-over, each mask's lines go to a report on the window's thread while their worker
// waits, so the log shows every line as its mask ends and, after a stop, at most the mask (or
// the K of it) each worker held; wait() then serves them as they come.
class SearchRunner : public QObject {
    Q_OBJECT
public:
    using ThreadStart = std::function<std::thread(std::function<void()>)>;

    explicit SearchRunner(QObject* parent = nullptr);
    // Stops a job still going and waits for its threads, handing nothing back.
    ~SearchRunner() override;

    // For the next start: how often ticked() comes, where the mask lines go (nowhere: nullptr),
    // and how the slots' threads start (for a test, one that fails).
    void setInterval(std::chrono::milliseconds interval);
    void setHandOver(Report* report) { handOverTo_ = report; }
    void setThreadStart(ThreadStart start) { threadStart_ = std::move(start); }

    // Starts a job on the sets `ws` holds, which must not change until it ends, with `threads`
    // threads (never more than the slots); returns how many started. Throws what the engine
    // throws, and std::system_error when not one thread can start: nothing runs then.
    int start(const Workspace& ws, const SearchPlan& plan, int threads);
    // Starts a sequential path over attrCount attributes, its candidates scored by `scores` on
    // settings.threads threads, on a thread of its own; its stop and step hooks are the
    // runner's. `scores` must outlive the job. Throws std::system_error when the thread cannot
    // start: nothing runs then.
    void startSequential(int attrCount, SequentialSettings settings, std::unique_ptr<ScorerSource> scores);
    // Sets the cancellation flag: the slots end at their next mask (or K). Nothing when idle.
    void stop();
    bool isRunning() const { return job_ != nullptr || path_ != nullptr; }

    // While a job runs: its slots and their counters.
    int slotCount() const;
    // A finished slot's next mask.
    std::int64_t positionsIn(int slot) const;
    std::int64_t slotMasksDone(int slot) const;
    std::int64_t done() const;
    std::int64_t total() const;
    // The best of the subsets wholly done so far, for a plan that keeps ranks.
    std::vector<RankedMask> topSoFar() const;
    // While a path runs: the subsets it has taken so far.
    std::vector<PathStep> pathSoFar() const;

    // Answers the window's events and serves the hand-over until the job ends; its outcome, as
    // finished() gave it.
    SearchOutcome wait();
    // Stops the job and waits for its threads without answering events; lines not yet handed
    // over are dropped. finished() comes before it returns.
    void stopAndJoin();

signals:
    // Every interval while a job runs, and once more as it ends, its counters final.
    void ticked();
    // Once a job has ended; the runner is idle by then.
    void finished(const brevold::SearchOutcome& outcome);

private:
    struct Job;
    struct PathJob;
    class HandOver;
    // A tick of the timer or of wait(): the counters, or the outcome once the slots have ended.
    void tick();
    // Joins the slots and hands their outcome over.
    void deliver();
    void deliverPath();
    // Whether the running job's threads have ended.
    bool ended(std::chrono::milliseconds wait) const;

    std::unique_ptr<Job> job_;
    std::unique_ptr<PathJob> path_;
    QTimer* timer_ = nullptr;
    Report* handOverTo_ = nullptr;
    ThreadStart threadStart_;
    SearchOutcome last_;
};

} // namespace brevold
