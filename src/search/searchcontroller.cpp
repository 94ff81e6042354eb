#include "searchcontroller.h"

#include "report/searchreport.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <exception>
#include <system_error>

namespace brevold {

SearchController::SearchController(QObject* parent) : QObject(parent) {}

SearchController::~SearchController()
{
    // Only reached with a search running if its owner goes away mid-run.
    stop();
    releaseWorkers();
}

void SearchController::stop()
{
    for (int i = 0; i < threadCount_; ++i) {
        SearchWorker* w = workers_[std::size_t(i)].get();
        if (w && !w->hasReturned())
            w->Terminate();
    }
}

void SearchController::setProgress(int slot, std::int32_t done, std::int32_t last)
{
    FProgress[std::size_t(slot)].store(done, std::memory_order_relaxed);
    FProgressMax[std::size_t(slot)].store(last, std::memory_order_relaxed);
}

void SearchController::ask(SearchWorker& worker, HandOver method) { mailbox_.ask(worker.FSlot, method); }

void SearchController::awaitAnswer(SearchWorker& worker) { mailbox_.await(worker.FSlot); }

void SearchController::bodyReturned() { mailbox_.wakeServer(); }

void SearchController::syncProgress(int step)
{
    std::int32_t done = 0;
    std::int32_t total = 0;
    for (int i = 0; i < threadCount_; ++i) {
        done += FProgress[std::size_t(i)].load(std::memory_order_relaxed);
        total += FProgressMax[std::size_t(i)].load(std::memory_order_relaxed);
    }
    if (host_)
        host_->showProgress(step, done, total);
}

void SearchController::SyncProgressA() { syncProgress(80); }
void SearchController::SyncProgressB() { syncProgress(5); }

void SearchController::logFromWorker(const std::string& line)
{
    if (host_)
        host_->LogLine(line);
}

bool SearchController::serveHandOvers()
{
    // Until its answer the worker leaves alone what the method reads (its FLine, its slot).
    return mailbox_.serve([this](int slot, HandOver method) {
        if (SearchWorker* w = workers_[std::size_t(slot)].get())
            method(*this, *w);
    });
}

void SearchController::pump()
{
    serveHandOvers();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool SearchController::allBodiesReturned() const
{
    for (int i = 0; i < threadCount_; ++i) {
        const SearchWorker* w = workers_[std::size_t(i)].get();
        if (w && !w->hasReturned())
            return false;
    }
    return true;
}

void SearchController::releaseWorkers()
{
    for (auto& w : workers_) {
        if (w) {
            // The body has returned, so the thread only has its own exit left.
            w->join();
            w.reset();
        }
    }
}

bool SearchController::startWorkers(const SearchEngine& engine, const Request& request)
{
    for (int i = 0; i < threadCount_; ++i) {
        WorkerPort& port = *this;
        std::unique_ptr<SearchWorker> w;
        if (request.kind == Kind::FixedK)
            w = std::make_unique<TWatekA>(port, engine);
        else
            w = std::make_unique<TWatekB>(port, engine);
        w->FSlot = i;
        w->FLogging = request.logging;
        w->decimalSep = request.sep;
        // Held before it starts: its first hand-over may come at once.
        SearchWorker* raw = w.get();
        workers_[std::size_t(i)] = std::move(w);
        try {
            raw->start();
        } catch (const std::system_error&) {
            workers_[std::size_t(i)].reset();
            return false;
        }
    }
    return true;
}

std::string SearchController::waitForWorkers()
{
    // Window events come first once due, every millisecond however busy the workers keep this
    // thread. Between pumps the wait serves hand-overs itself and waits for the next one, awake
    // for a moment where they come fast, else asleep. An event loop of somebody else's (a menu,
    // a dialog) serves them by the timer.
    using Clock = std::chrono::steady_clock;
    constexpr auto kPumpEvery = std::chrono::milliseconds(1);
    QTimer server;
    server.setTimerType(Qt::PreciseTimer);
    QObject::connect(&server, &QTimer::timeout, this, [this] { serveHandOvers(); });
    server.start(1);

    // Served awake, a hand-over takes microseconds; through a wake-up, several times that.
    constexpr auto kLook = std::chrono::microseconds(10);
    std::string failure;
    auto lastPump = Clock::now();
    pump();
    while (!allBodiesReturned()) {
        const auto now = Clock::now();
        if (now - lastPump >= kPumpEvery) {
            pump();
            lastPump = now;
        } else if (!serveHandOvers()) {
            mailbox_.awaitRequest(kLook, lastPump + kPumpEvery);
        }
        // One failing worker ends the whole search.
        for (int i = 0; failure.empty() && i < threadCount_; ++i) {
            const SearchWorker* w = workers_[std::size_t(i)].get();
            if (w && w->hasReturned() && !w->failure().empty()) {
                failure = w->failure();
                stop();
            }
        }
    }
    pump();
    return failure;
}

SearchResult SearchController::run(const Workspace& ws, const Request& request, SearchHost& host)
{
    SearchResult result;
    if (std::string refusal = rangeRefusal(ws); !refusal.empty()) {
        result.outcome = SearchResult::Outcome::Limit;
        result.message = std::move(refusal);
        return result;
    }
    SearchPlan plan;
    plan.kind = request.kind == Kind::FixedK ? SearchKind::FixedK : SearchKind::EveryK;
    plan.K = request.K;
    plan.slotBits = request.threadBits;
    plan.distance = request.distance;
    std::unique_ptr<SearchEngine> engine;
    try {
        engine = std::make_unique<SearchEngine>(ws, plan);
    } catch (const std::exception& e) {
        result.outcome = SearchResult::Outcome::Error;
        result.message = e.what();
        return result;
    }

    // More workers than masks: each of 2^FAttrCount workers takes the one mask its prefix spells.
    threadCount_ = engine->slotCount();
    host_ = &host;
    running_ = true;
    for (int i = 0; i < kSlots; ++i) {
        FProgress[std::size_t(i)].store(0, std::memory_order_relaxed);
        FProgressMax[std::size_t(i)].store(0, std::memory_order_relaxed);
    }

    std::string failure;
    if (!startWorkers(*engine, request)) {
        failure = "Thread creation error.";
        stop();
    }
    const std::string workerFailure = waitForWorkers();
    if (failure.empty())
        failure = workerFailure;
    for (int i = 0; i < 1000; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (failure.empty()) {
        for (int i = 0; i < threadCount_ && failure.empty(); ++i)
            if (const SearchWorker* w = workers_[std::size_t(i)].get())
                failure = w->failure();
    }

    std::vector<SlotState> states(static_cast<std::size_t>(threadCount_));
    for (int i = 0; i < threadCount_; ++i) {
        if (const SearchWorker* w = workers_[std::size_t(i)].get())
            states[std::size_t(i)] = w->state();
        FBestAcc[std::size_t(i)] = states[std::size_t(i)].bestAcc;
        FBestK[std::size_t(i)] = states[std::size_t(i)].bestK;
        FBestS[std::size_t(i)] = states[std::size_t(i)].bestMask;
    }
    const SearchBest best = bestOfSlots(states);
    result.acc = best.acc;
    result.K = best.K;
    result.mask = best.mask;
    releaseWorkers();
    running_ = false;
    host_ = nullptr;

    if (!failure.empty()) {
        result.outcome = SearchResult::Outcome::Error;
        result.message = failure;
        return result;
    }
    Report report(host, request.sep);
    reportSearchBest(report, result.mask, result.K, result.acc, request.startTime);
    return result;
}

} // namespace brevold
