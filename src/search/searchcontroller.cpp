#include "searchcontroller.h"

#include "classifier/evaluate.h"
#include "classifier/referencelayout.h"
#include "crossval/duration.h"
#include "crossval/clock.h"
#include "crossval/report.h"
#include "searchworker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

namespace brevold {

namespace {

// Wakes the controller's thread to serve hand-overs. The data travels through the
// controller's own mutex, not through the event, so the event carries nothing.
class HandOverEvent : public QEvent {
public:
    static QEvent::Type type()
    {
        static const int t = QEvent::registerEventType();
        return QEvent::Type(t);
    }
    HandOverEvent() : QEvent(type()) {}
};

// How long a worker waits awake for its hand-over, and how long the wait looks for the next
// request, before each sleeps. Waiting awake means yielding: on an idle core it is a short
// spin that saves a wake-up, on a busy one it hands the core to the thread being waited for.
// With every core running a worker the wait looks only briefly: longer, it would keep a
// worker from the core; not at all, every request would need a wake-up (measured on 2 cores,
// 2 workers, fixed K on heart: 99 ms without looking, 50 ms looking 10 us).
constexpr auto kWorkerSpin = std::chrono::microseconds(50);
constexpr auto kControllerSpin = std::chrono::microseconds(50);
constexpr auto kControllerSpinNoSpareCore = std::chrono::microseconds(10);
// How often the wait asks whether other programs keep the cores busy.
constexpr auto kContentionEvery = std::chrono::milliseconds(5);

// Threads runnable on the whole machine right now (Linux), or -1 when unknown.
int runnableThreads()
{
    int running = -1;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%*f %*f %*f %d", &running) != 1)
            running = -1;
        std::fclose(f);
    }
    return running;
}

} // namespace

// Waits awake until done() or the deadline; true when done. Each check yields: a spin
// without yielding (measured) costs more, as the thread waited for may be queued on this core.
// While other programs keep the cores busy it gives up at once: a yield then hands the core
// to one of them for a whole time slice, milliseconds per hand-over.
template <typename Done>
bool SearchController::waitAwake(Done done, std::chrono::steady_clock::time_point deadline)
{
    while (!done()) {
        if (contended_.load(std::memory_order_relaxed) || std::chrono::steady_clock::now() >= deadline)
            return false;
        QThread::yieldCurrentThread();
    }
    return true;
}

void SearchController::checkContention()
{
    // Runnable threads of this search: the window's thread and each worker not asleep.
    int ours = 1;
    for (int i = 0; i < threadCount_; ++i) {
        const SearchWorker* w = workers_[std::size_t(i)].get();
        ours += w && !w->bodyReturned() ? 1 : 0;
    }
    ours -= asleep_.load(std::memory_order_relaxed);
    const int running = runnableThreads();
    contended_.store(running > std::max(ours, 1), std::memory_order_relaxed);
}

SearchController::SearchController(QObject* parent) : QObject(parent) {}

void SearchController::Synchronize(SearchWorker& worker, HandOver method)
{
    Ask(worker, method);
    AwaitAnswer(worker);
}

void SearchController::Ask(SearchWorker& worker, HandOver method)
{
    const auto slot = std::size_t(worker.FSlot);
    std::atomic<int>& waiting = waiting_[slot];
    method_[slot] = method;
    waiting.store(1);
    // Paired with the changes of whereabouts_ in Run: each is followed by a look for
    // requests, so either that look finds this one or this worker reaches the thread.
    switch (whereabouts_.load()) {
    case Elsewhere:
        if (!eventPosted_.exchange(true))
            postHandOverEvent();
        break;
    case Sleeping:
        wake_.give();
        break;
    default:
        break;
    }
}

void SearchController::AwaitAnswer(SearchWorker& worker)
{
    const auto slot = std::size_t(worker.FSlot);
    std::atomic<int>& waiting = waiting_[slot];
    // The answer usually comes within microseconds: wait awake a while before sleeping.
    if (waitAwake([&] { return waiting.load(std::memory_order_acquire) == 0; },
                  std::chrono::steady_clock::now() + kWorkerSpin))
        return;
    asleep_.fetch_add(1, std::memory_order_relaxed);
    answered_[slot].sleepUntil([&] { return waiting.load(std::memory_order_acquire) == 0; });
    asleep_.fetch_sub(1, std::memory_order_relaxed);
}

void SearchController::WakeUp() { postHandOverEvent(); }

void SearchController::postHandOverEvent()
{
    auto* e = new HandOverEvent;
    // Qt hands the event over under locks ThreadSanitizer cannot see; this count, read in
    // event() before the event is, shows it the hand-over.
    eventsPosted_.fetch_add(1, std::memory_order_release);
    QCoreApplication::postEvent(this, e);
}

void SearchController::WakeSleepingWait() { wake_.give(); }

bool SearchController::anyWaiting() const
{
    for (int i = 0; i < threadCount_; ++i)
        if (waiting_[std::size_t(i)].load() != 0)
            return true;
    return false;
}

bool SearchController::event(QEvent* e)
{
    (void)eventsPosted_.load(std::memory_order_acquire);
    if (e->type() != HandOverEvent::type())
        return QObject::event(e);
    serveHandOvers();
    return true;
}

bool SearchController::serveHandOvers()
{
    // Cleared first: a request made from here on posts a new event if nobody looks.
    eventPosted_.store(false);
    bool served = false;
    for (int i = 0; i < threadCount_; ++i) {
        std::atomic<int>& waiting = waiting_[std::size_t(i)];
        SearchWorker* worker = workers_[std::size_t(i)].get();
        if (waiting.load() == 0 || !worker)
            continue;
        // Until its answer the worker leaves alone what the method reads (its FLine, its slot).
        method_[std::size_t(i)](*this, *worker);
        waiting.store(0, std::memory_order_release);
        answered_[std::size_t(i)].give();
        served = true;
    }
    return served;
}

void SearchController::pump(QEventLoop::ProcessEventsFlags flags)
{
    whereabouts_.store(Elsewhere);
    serveHandOvers(); // requests that still saw the wait looking
    QCoreApplication::processEvents(flags);
    whereabouts_.store(Looking);
}

SearchController::~SearchController()
{
    // Only reached with a search running if its owner goes away mid-run; no thread may
    // outlive its object.
    for (auto& w : workers_) {
        if (w) {
            w->Terminate();
            w->join();
        }
    }
}

void SearchController::Stop()
{
    for (int i = 0; i < threadCount_; ++i) {
        SearchWorker* w = workers_[std::size_t(i)].get();
        if (w && !w->bodyReturned())
            w->Terminate();
    }
}

void SearchController::syncProgress(int step)
{
    std::int32_t done = 0;
    std::int32_t total = 0;
    for (int i = 0; i < threadCount_; ++i) {
        done += FProgress[std::size_t(i)].load(std::memory_order_relaxed);
        total += FProgressMax[std::size_t(i)].load(std::memory_order_relaxed);
    }
    if (host_)
        host_->SyncProgress(step, done, total);
}

void SearchController::SyncProgressA() { syncProgress(80); }
void SearchController::SyncProgressB() { syncProgress(5); }

void SearchController::LogFromWorker(const std::string& line)
{
    if (host_)
        host_->LogLine(line);
}

bool SearchController::allBodiesReturned() const
{
    for (int i = 0; i < threadCount_; ++i) {
        const SearchWorker* w = workers_[std::size_t(i)].get();
        if (w && !w->bodyReturned())
            return false;
    }
    return true;
}

void SearchController::releaseWorkers()
{
    for (auto& w : workers_) {
        if (w) {
            // The body has returned, so the thread only has its own exit left: a short,
            // bounded wait that no hand-over can block.
            w->join();
            w.reset();
        }
    }
}

std::string SearchController::RangeRefusal(const Workspace& ws)
{
    if (ws.FAttrCount > kMaxSearchAttrs)
        return "Maksymalna liczba atrybutow dla przeszukiwania wynosi: " + std::to_string(kMaxSearchAttrs);
    return {};
}

SearchResult SearchController::Run(const Workspace& ws, const Request& request, SearchHost& host)
{
    SearchResult result;
    if (std::string refusal = RangeRefusal(ws); !refusal.empty()) {
        result.outcome = SearchResult::Outcome::Limit;
        result.message = std::move(refusal);
        return result;
    }
    // One layout of the sets for every worker's evaluator, built before any worker starts and
    // only read after; it goes when Run returns, once every worker has ended.
    std::shared_ptr<const ReferenceLayout> layout;
    try {
        // Sets left by an earlier load may no longer match the class count.
        checkSetLabels(ws);
        layout = std::make_shared<const ReferenceLayout>(ws, request.distance);
    } catch (const std::exception& e) {
        result.outcome = SearchResult::Outcome::Error;
        result.message = e.what();
        return result;
    }

    // More workers than masks: each of 2^FAttrCount workers takes the one mask its prefix spells.
    const int bits = request.threadBits < ws.FAttrCount ? request.threadBits : ws.FAttrCount;
    threadCount_ = 1 << bits;
    host_ = &host;
    running_ = true;

    for (int i = 0; i < kSlots; ++i) {
        FBestAcc[std::size_t(i)] = 0.0;
        FBestS[std::size_t(i)].clear();
        FBestK[std::size_t(i)] = 0;
        FProgress[std::size_t(i)].store(0, std::memory_order_relaxed);
        FProgressMax[std::size_t(i)].store(0, std::memory_order_relaxed);
    }

    std::string failure;
    for (int i = 0; i < threadCount_; ++i) {
        std::unique_ptr<SearchWorker> w;
        if (request.kind == Kind::FixedK) {
            auto a = std::make_unique<TWatekA>(*this, ws, layout);
            a->FK = request.K;
            w = std::move(a);
        } else {
            w = std::make_unique<TWatekB>(*this, ws, layout);
        }
        w->FSlot = i;
        w->FPrefix = SearchMask("", std::uint32_t(i), bits);
        w->FPrefixBits = bits;
        w->FLogging = request.logging;
        w->decimalSep = request.sep;
        SearchWorker* raw = w.get();
        workers_[std::size_t(i)] = std::move(w);
        raw->start();
        if (!raw->isRunning() && !raw->isFinished()) {
            workers_[std::size_t(i)].reset();
            failure = "Thread creation error.";
            break;
        }
    }
    if (!failure.empty())
        Stop();

    // Between pumps, every millisecond, the wait serves hand-overs itself: it looks for the
    // next request for a while and then sleeps on wake_, which is far cheaper to wake than
    // the event loop.
    using Clock = std::chrono::steady_clock;
    constexpr auto kPumpEvery = std::chrono::milliseconds(1);
    // The wait looks for the next request a while before it sleeps, long when a core is spare.
    contended_.store(false, std::memory_order_relaxed);
    const auto look = threadCount_ < QThread::idealThreadCount() ? kControllerSpin : kControllerSpinNoSpareCore;
    auto lastPump = Clock::now();
    auto lastContentionCheck = lastPump - kContentionEvery;
    pump(QEventLoop::AllEvents);
    for (;;) {
        if (allBodiesReturned()) {
            pump(QEventLoop::AllEvents);
            break;
        }
        // Window events come first once due, however busy the workers keep this thread.
        const auto now = Clock::now();
        if (now - lastContentionCheck >= kContentionEvery) {
            checkContention();
            lastContentionCheck = now;
        }
        if (now - lastPump >= kPumpEvery) {
            pump(QEventLoop::AllEvents);
            lastPump = now;
        } else if (!serveHandOvers()) {
            const auto lookUntil = std::min(now + look, lastPump + kPumpEvery);
            waitAwake([&] { return anyWaiting(); }, lookUntil);
            whereabouts_.store(Sleeping);
            if (!anyWaiting()) {
                const auto left = lastPump + kPumpEvery - Clock::now();
                if (left > Clock::duration::zero())
                    (void)wake_.sleepFor(left);
            }
            whereabouts_.store(Looking);
        }
        // One failing worker ends the whole search.
        if (failure.empty()) {
            for (int i = 0; i < threadCount_; ++i) {
                const SearchWorker* w = workers_[std::size_t(i)].get();
                if (w && w->bodyReturned() && !w->failure().empty()) {
                    failure = w->failure();
                    Stop();
                    break;
                }
            }
        }
    }
    whereabouts_.store(Elsewhere);
    for (int i = 0; i < 1000; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);

    if (failure.empty()) {
        for (int i = 0; i < threadCount_; ++i) {
            const SearchWorker* w = workers_[std::size_t(i)].get();
            if (w && !w->failure().empty()) {
                failure = w->failure();
                break;
            }
        }
    }

    result.acc = FBestAcc[0];
    result.K = FBestK[0];
    result.mask = FBestS[0];
    for (int i = 1; i < threadCount_; ++i) {
        if (FBestAcc[std::size_t(i)] > result.acc) {
            result.acc = FBestAcc[std::size_t(i)];
            result.K = FBestK[std::size_t(i)];
            result.mask = FBestS[std::size_t(i)];
        }
    }
    releaseWorkers();
    running_ = false;
    host_ = nullptr;

    if (!failure.empty()) {
        result.outcome = SearchResult::Outcome::Error;
        result.message = failure;
        return result;
    }
    host.LogLine("");
    host.LogLine("Optymalne:");
    host.LogLine("Atrybuty=" + result.mask + "   K=" + std::to_string(result.K) +
                 "   Total accuracy=" + formatAcc(result.acc, request.sep));
    host.LogLine("");
    const double elapsed = nowDateTime() - request.startTime;
    result.seconds = elapsed * 86400.0;
    host.LogLine("Czas pracy: " + FormatDuration(elapsed, request.sep));
    return result;
}

} // namespace brevold
