#pragma once

#include "searchengine.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace brevold {

class SearchWorker;

// What a worker of the window's search sees of its controller: its slot's progress counters
// and the hand-over of a method to the window's thread.
class WorkerPort {
public:
    using HandOver = void (*)(WorkerPort&, SearchWorker&);
    virtual ~WorkerPort() = default;
    virtual void setProgress(int slot, std::int32_t done, std::int32_t last) = 0;
    virtual void ask(SearchWorker& worker, HandOver method) = 0;
    virtual void awaitAnswer(SearchWorker& worker) = 0;
    // The hand-overs a worker asks for, run on the window's thread.
    virtual void SyncProgressA() = 0;
    virtual void SyncProgressB() = 0;
    virtual void logFromWorker(const std::string& line) = 0;
    // Called on the worker's thread as its body returns.
    virtual void bodyReturned() = 0;
};

// A worker of the window's search: one slot of the engine on a thread of its own. All it shows
// goes through hand-overs that run on the window's thread while it waits: the progress of each
// mask (evaluated meanwhile) and, with logging, each result's line.
//
// Set FSlot, FLogging and decimalSep before start().
class SearchWorker : private SlotHooks {
public:
    SearchWorker(WorkerPort& port, const SearchEngine& engine) : port_(port), engine_(engine) {}
    virtual ~SearchWorker();

    std::int32_t FSlot = 0;
    std::string FLine;
    bool FLogging = false;
    char decimalSep = '.';

    // Starts the thread; throws std::system_error when it cannot.
    void start();
    // Waits for the thread's end.
    void join();

    // The stop flag: set by the controller's Stop and by the worker itself as it ends.
    void Terminate() { terminated_.store(true, std::memory_order_relaxed); }
    bool Terminated() const { return terminated_.load(std::memory_order_relaxed); }
    // True once the body has returned; the thread may still be winding down.
    bool hasReturned() const { return returned_.load(std::memory_order_acquire); }
    // A failure that ended the body (for instance an overflowing distance), else empty.
    // Read only after hasReturned().
    const std::string& failure() const { return failure_; }
    // The slot's walk; read only after hasReturned().
    const SlotState& state() const { return state_; }

    // Runs on the window's thread while the worker waits.
    void PostLogLine();

protected:
    virtual WorkerPort::HandOver progressHandOver() const = 0;

private:
    void run();
    void beforeEvaluate(std::int64_t c, std::int64_t last) override;
    void afterEvaluate() override;
    void result(const std::string& mask, int K, double acc) override;

    WorkerPort& port_;
    const SearchEngine& engine_;
    SlotState state_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> returned_{false};
    std::string failure_;
    std::thread thread_;
};

// Every mask with one fixed K.
class TWatekA final : public SearchWorker {
public:
    using SearchWorker::SearchWorker;

protected:
    WorkerPort::HandOver progressHandOver() const override
    {
        return [](WorkerPort& p, SearchWorker&) { p.SyncProgressA(); };
    }
};

// Every mask with every K from 1 to the smallest class.
class TWatekB final : public SearchWorker {
public:
    using SearchWorker::SearchWorker;

protected:
    WorkerPort::HandOver progressHandOver() const override
    {
        return [](WorkerPort& p, SearchWorker&) { p.SyncProgressB(); };
    }
};

} // namespace brevold
