#pragma once

#include "crossval/report.h"
#include "handovermailbox.h"
#include "searchworker.h"

#include <QEventLoop>
#include <QObject>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace brevold {

// What a search reports to its surroundings (the window). Called on the controller's thread.
class SearchHost : public LineSink {
public:
    // A worker's progress hand-over: the summed mask counts of all workers, and the status
    // bar's step (80 for fixed-K workers, 5 for K-sweeping ones).
    virtual void showProgress(int step, std::int32_t done, std::int32_t total) = 0;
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
};

// Starts, stops and collects the window's exhaustive attribute subset search: the engine's
// slots on worker threads, whose progress and lines are handed over to the window's thread.
// Lives on that thread; run pumps its events (serving the hand-overs) until every worker's
// body has returned, and never blocks on a worker.
class SearchController : public QObject, private WorkerPort {
public:
    static constexpr int kSlots = 17;

    enum class Kind { FixedK, EveryK };
    struct Request {
        Kind kind = Kind::FixedK;
        std::int32_t K = 1;          // fixed-K workers only
        std::int32_t threadBits = 1; // 2^threadBits workers
        bool logging = true;         // the "Loguj" box as the search starts
        double startTime = 0.0;      // FStartTime, for the closing duration line
        Measure distance = Measure::Cartesian;
        char sep = '.';
    };

    explicit SearchController(QObject* parent = nullptr);
    ~SearchController() override;

    // The whole search: workers created and started in slot order, the wait, 1000 further
    // pumps, the best slot (lowest on ties), release, and the five report lines. Evaluates the
    // reference and query sets as `ws` holds them.
    SearchResult run(const Workspace& ws, const Request& request, SearchHost& host);

    static std::string rangeRefusal(const Workspace& ws) { return SearchEngine::rangeRefusal(ws); }

    // Sets the stop flag of every held worker that has not finished. Safe at any time; does
    // nothing when no search runs.
    void stop();
    bool isRunning() const { return running_; }

    // The slot tables, filled as the workers go (progress) and once they have ended (best).
    std::array<std::atomic<std::int32_t>, kSlots> FProgress{};
    std::array<std::atomic<std::int32_t>, kSlots> FProgressMax{};
    std::array<double, kSlots> FBestAcc{};
    std::array<std::int32_t, kSlots> FBestK{};
    std::array<std::string, kSlots> FBestS;

private:
    // WorkerPort
    void setProgress(int slot, std::int32_t done, std::int32_t last) override;
    void ask(SearchWorker& worker, HandOver method) override;
    void awaitAnswer(SearchWorker& worker) override;
    void SyncProgressA() override;
    void SyncProgressB() override;
    void logFromWorker(const std::string& line) override;
    void bodyReturned() override;

    void syncProgress(int step);
    bool startWorkers(const SearchEngine& engine, const Request& request);
    // Serves hand-overs until every worker's body has returned; the first failure stops all.
    std::string waitForWorkers();
    bool allBodiesReturned() const;
    bool serveHandOvers();
    void pump();
    void releaseWorkers();

    HandOverMailbox<HandOver> mailbox_{kSlots};
    std::array<std::unique_ptr<SearchWorker>, kSlots> workers_;
    int threadCount_ = 0;
    bool running_ = false;
    SearchHost* host_ = nullptr;
};

} // namespace brevold
