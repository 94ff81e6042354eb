#pragma once

#include "report/report.h"
#include "searchengine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brevold {

class OrderedLog;

// Takes the mask lines of a search as they come; called from several walking threads at once.
class MaskLineSink {
public:
    virtual ~MaskLineSink() = default;
    // The lines of one mask (its K in order), or of its K done before a stop.
    virtual void takeLines(const std::vector<std::string>& lines) = 0;
};

// Runs a contiguous range of a search's slots on threads of its own, with nobody handed
// anything per mask: progress is read from counters, a consistent state of every slot can be
// taken at any time (for a checkpoint), and the mask lines, when asked for, come in slot order
// and mask order within a slot, whatever the thread count.
class SlotRunner {
public:
    // Slots first..end-1 of the engine's; states[i] is where slot first + i starts (a fresh
    // state, or one resumed from a checkpoint).
    SlotRunner(const SearchEngine& engine, int first, int end, std::vector<SlotState> states);
    ~SlotRunner();

    // The mask lines go to the report in slot order, and in mask order within a slot (held
    // until every slot before has finished).
    void setLog(const Report& report);
    // Or as they come: each mask's lines, written in the report's number format, go to `take`
    // from the walking thread once the mask is done (or stopped part way through its K).
    void setLiveLog(const Report& format, MaskLineSink& take);

    // How a thread is started: std::thread by default; a test's may throw std::system_error.
    using ThreadStart = std::function<std::thread(std::function<void()>)>;
    void setThreadStart(ThreadStart start) { threadStart_ = std::move(start); }
    // Starts `threads` threads (at least one; never more than the slots) and returns how many
    // started. Throws std::system_error when not even one can start.
    int start(int threads);
    // Sleeps until every slot has ended or `d` has passed; true once they all have. With no
    // time to wait it only looks, without a system call: the window looks between masks.
    bool waitFor(std::chrono::milliseconds d);
    // Sets the stop flag: slots end at the next mask (or K) they reach.
    void stop();
    // Waits for the threads' end.
    void join();

    const SearchEngine& engine() const { return engine_; }
    int first() const { return first_; }
    int end() const { return end_; }
    std::int64_t masksDone() const;
    // Masks of slot first + i wholly done.
    std::int64_t slotMasksDone(int i) const;
    std::int64_t masksTotal() const { return engine_.masksIn(first_, end_); }
    // Every slot's state as of its last whole mask.
    std::vector<SlotState> snapshot() const;
    // The failure of the lowest failing slot, or empty; read after join().
    std::string failure() const;
    // Whether a slot has failed so far; at any time.
    bool hasFailed() const { return failed_.load(); }
    // The best of the range's slots (the lowest slot on ties) as their walks left them: after
    // a stop, also the K of a mask walked part way; after join().
    SearchBest best() const;
    // After join(): the plan's top best results of the range's slots, ranked in the tie order
    // (rankedBefore); and the best result of every subset size (index = size 0..FAttrCount, K 0
    // where no subset of that size was walked). Kept only when the plan keepsRanks(); else
    // top() is best() alone and bestPerSize() empty.
    std::vector<RankedMask> top() const;
    std::vector<RankedMask> bestPerSize() const;
    // At any time, for a plan that keeps ranks: the top best results of the masks wholly done
    // so far, ranked as top() ranks them.
    std::vector<RankedMask> topSoFar() const;

private:
    struct Slot;
    class Hooks;
    class ReportLines;
    void work();

    const SearchEngine& engine_;
    int first_;
    int end_;
    std::unique_ptr<Slot[]> slots_;
    std::atomic<int> nextSlot_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    std::optional<Report> report_;
    std::unique_ptr<ReportLines> reportLines_;
    std::unique_ptr<OrderedLog> log_; // in slot order
    MaskLineSink* live_ = nullptr;    // or as they come
    ThreadStart threadStart_;
    std::vector<std::thread> threads_;
    std::mutex doneMutex_;
    std::condition_variable doneCv_;
    // Threads not yet past their last slot: changed under doneMutex_, read without it when
    // nothing is waited for, so that a look between masks costs no system call.
    std::atomic<int> running_{0};
};

} // namespace brevold
