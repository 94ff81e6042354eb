#pragma once

#include "classifier/referencelayout.h"
#include "data/workspace.h"

#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace brevold {

class SearchController;

// The attribute mask of number c of a worker: its prefix followed by c written in base 2 with
// n digits, least significant first.
std::string SearchMask(const std::string& prefix, std::uint32_t c, int n);

// A worker of the attribute subset search. It enumerates the masks that start with its prefix,
// evaluates each, and keeps its best result in its own slot of the controller's tables. All it
// shows goes through hand-overs that run on the window's thread while it waits.
//
// Set FSlot, FPrefix, FPrefixBits, FLogging (and FK) before start(); the worker reads nothing
// of the window itself. Its evaluator shares the search's layout of the sets with the other
// workers', only reading it.
class SearchWorker : public QThread {
public:
    SearchWorker(SearchController& controller, const Workspace& ws, std::shared_ptr<const ReferenceLayout> layout);

    std::int32_t FSlot = 0;
    std::string FLine;
    std::string FPrefix;
    std::int32_t FPrefixBits = 0;
    bool FLogging = false;
    char decimalSep = '.'; // decimal separator of the log lines

    // The stop flag: set by the controller's Stop and by the worker itself as it ends.
    void Terminate() { FTerminated.store(true, std::memory_order_relaxed); }
    bool Terminated() const { return FTerminated.load(std::memory_order_relaxed); }
    const std::atomic<bool>& stopFlag() const { return FTerminated; }
    // True once the body has returned; the thread may still be winding down.
    bool bodyReturned() const { return FBodyReturned.load(std::memory_order_acquire); }
    // Waits for the thread's end, then reads the last store the thread made to this object:
    // ThreadSanitizer does not see Qt's join, and this read shows it the end before the
    // object goes.
    void join()
    {
        wait();
        (void)FRunReturned.load(std::memory_order_acquire);
    }
    // A failure that ended the body (for instance an overflowing distance), else empty.
    // Read only after bodyReturned().
    const std::string& failure() const { return FFailure; }

    // Runs on the window's thread while the worker waits.
    void PostLogLine();

protected:
    void run() final;
    // Walks the masks; the stop flag is looked at only where each worker class says.
    virtual void Execute() = 0;
    void logResult(const std::string& mask, int K, double acc);
    // Resets the slot, then for each mask of this worker: the stop flag, the progress
    // hand-over with evaluate(mask, c) run while it is served (c the mask's number), and
    // report(mask, c) once it has run.
    template <typename Evaluate, typename Report>
    void walkMasks(void (*progress)(SearchController&, SearchWorker&), Evaluate evaluate, Report report);
    void keepIfBetter(const std::string& mask, int K, double acc);
    // mask := SearchMask(FPrefix, c, n), reusing mask's storage.
    void nextMask(std::string& mask, std::uint32_t c, int n) const;

    SearchController& controller_;
    const Workspace& ws_;
    std::shared_ptr<const ReferenceLayout> layout_;

private:
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FBodyReturned{false};
    std::atomic<bool> FRunReturned{false};
    std::string FFailure;
};

// Every mask with one fixed K.
class TWatekA final : public SearchWorker {
public:
    using SearchWorker::SearchWorker;
    std::int32_t FK = 1;

protected:
    void Execute() override;
};

// Every mask with every K from 1 to the smallest class.
class TWatekB final : public SearchWorker {
public:
    using SearchWorker::SearchWorker;

protected:
    void Execute() override;
};

} // namespace brevold
