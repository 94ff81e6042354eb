#pragma once

#include "classifier/distance.h"
#include "data/workspace.h"
#include "searchsummary.h"
#include "wakeup.h"

#include <QEventLoop>
#include <QObject>

#include <array>
#include <chrono>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace brevold {

class SearchWorker;

// What a search reports to its surroundings (the window, or the batch tool's terminal).
// Called on the controller's thread only.
class SearchHost {
public:
    virtual ~SearchHost() = default;
    virtual void LogLine(const std::string& s) = 0;
    // A worker's progress hand-over: the summed mask counts of all workers, and the status
    // bar's step (80 for fixed-K workers, 5 for K-sweeping ones).
    virtual void SyncProgress(int step, std::int32_t done, std::int32_t total) = 0;
};

struct SearchResult {
    enum class Outcome {
        Finished, // acc, K and mask hold the best slot's result; the report has been logged
        Limit,    // refused before any worker started: message for a plain message box
        Error,    // a worker could not start or failed: message for an error box
    };
    Outcome outcome = Outcome::Finished;
    std::string message;
    double acc = 0.0;
    std::int32_t K = 0;
    std::string mask;
    bool stopped = false; // Stop was asked for
    double seconds = 0.0; // the duration the report's last line gives, for Finished

    SearchSummary summary() const { return {acc, K, mask, seconds}; }
};

// Starts, stops and collects the exhaustive attribute subset search. Lives on the window's
// thread; Run pumps that thread's events (serving the workers' hand-overs) until every
// worker's body has returned, and never blocks on a worker.
class SearchController : public QObject {
public:
    static constexpr int kSlots = 17;
    static constexpr int kMaxSearchAttrs = 31;

    enum class Kind { FixedK, EveryK };
    struct Request {
        Kind kind = Kind::FixedK;
        std::int32_t K = 1;          // fixed-K workers only
        std::int32_t threadBits = 1; // 2^threadBits workers
        bool logging = true;         // the "Loguj" box as the search starts
        double startTime = 0.0;      // FStartTime, for the closing duration line
        DistanceFn distance = CartesianDistance;
        char sep = '.';
    };

    explicit SearchController(QObject* parent = nullptr);
    ~SearchController() override;

    // The whole search: slot reset, workers created and started in slot order, the wait,
    // 1000 further pumps, the best slot (lowest on ties), release, and the five report lines.
    // Evaluates the reference and query sets as `ws` holds them.
    SearchResult Run(const Workspace& ws, const Request& request, SearchHost& host);

    // The refusal of a search outside the defined range (more than 31 attributes), or empty.
    static std::string RangeRefusal(const Workspace& ws);

    // Stop: sets the stop flag of every held worker that has not finished. Safe at any time;
    // does nothing when no search runs.
    void Stop();
    bool IsRunning() const { return running_; }

    // Hand-overs, run on this object's thread while the asking worker waits.
    void SyncProgressA();
    void SyncProgressB();
    void LogFromWorker(const std::string& line);

    // Called by a worker on its own thread: runs `method` on this object's thread (whenever it
    // handles events, in any event loop) and returns once it has run there.
    using HandOver = void (*)(SearchController&, SearchWorker&);
    void Synchronize(SearchWorker& worker, HandOver method);
    // The two halves of Synchronize, for a worker that has work of its own to do meanwhile:
    // work that touches nothing the method reads, nor anything anybody sees.
    void Ask(SearchWorker& worker, HandOver method);
    void AwaitAnswer(SearchWorker& worker);
    // Called by a worker as its body returns, so that a waiting Run wakes up: the first from
    // a wait between pumps (at most a millisecond early or late), the second from any loop.
    void WakeSleepingWait();
    void WakeUp();

    bool event(QEvent* e) override;

    // The slot tables. FProgress/FProgressMax are read while workers write them: one writer
    // each, relaxed 32-bit loads and stores. The best-result tables are read only after every
    // worker has finished.
    std::array<std::atomic<std::int32_t>, kSlots> FProgress{};
    std::array<std::atomic<std::int32_t>, kSlots> FProgressMax{};
    std::array<double, kSlots> FBestAcc{};
    std::array<std::int32_t, kSlots> FBestK{};
    std::array<std::string, kSlots> FBestS;

private:
    void syncProgress(int step);
    bool allBodiesReturned() const;
    void releaseWorkers();

    // Runs every waiting hand-over; true when there was one.
    bool serveHandOvers();
    // Pumps this thread's events; hand-overs asked for meanwhile come by posted event.
    void pump(QEventLoop::ProcessEventsFlags flags);

    // Hand-overs, one per slot at most (its worker waits for it): the worker writes method_
    // and then sets waiting_ to 1; this thread runs the method, sets it to 0 and wakes it.
    std::array<HandOver, kSlots> method_{};
    std::array<std::atomic<int>, kSlots> waiting_{};
    std::array<Wakeup, kSlots> answered_; // a worker sleeping for its answer
    // Where this thread is, as a worker asking for a hand-over sees it: Looking, Run's wait
    // finds the request by itself; Sleeping, it waits on wake_ between pumps; Elsewhere
    // (pumping, or not in Run), only an event reaches it: one is posted for any number of
    // requests.
    enum Whereabouts { Elsewhere, Looking, Sleeping };
    std::atomic<int> whereabouts_{Elsewhere};
    std::atomic<bool> eventPosted_{false};
    std::atomic<unsigned> eventsPosted_{0};
    void postHandOverEvent();
    Wakeup wake_;
    bool anyWaiting() const;
    // Other programs keep the cores busy: waits then sleep at once. Looked at every few
    // milliseconds by Run's wait (checkContention).
    std::atomic<bool> contended_{false};
    std::atomic<int> asleep_{0}; // workers asleep waiting for their answer
    void checkContention();
    template <typename Done>
    bool waitAwake(Done done, std::chrono::steady_clock::time_point deadline);

    std::array<std::unique_ptr<SearchWorker>, kSlots> workers_;
    int threadCount_ = 0;
    bool running_ = false;
    SearchHost* host_ = nullptr;
};

} // namespace brevold
