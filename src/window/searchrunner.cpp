#include "searchrunner.h"

#include "search/searchengine.h"
#include "search/slotrunner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace brevold {

// Mask lines from the walking threads: each mask's go to the report on the window's thread
// while its thread waits, so no thread runs ahead of the log. A plain mutex and condition
// variable: the waits sleep in the kernel at once, and every line crosses under the lock. A
// released hand-over lets every thread go on.
class SearchRunner::HandOver : public MaskLineSink {
public:
    explicit HandOver(Report& report) : report_(report) {}

    // On a walking thread.
    void takeLines(const std::vector<std::string>& lines) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (released_)
            return;
        const std::uint64_t ticket = ++posted_;
        pending_.push_back(&lines);
        lock.unlock();
        offered_.notify_one(); // unlocked: the window's thread wakes to a free mutex
        lock.lock();
        taken_.wait(lock, [&] { return served_ >= ticket || released_; });
    }

    // On the window's thread: waits up to `d` for lines, then logs every mask's lines handed
    // over so far, in the order they came, and lets their threads go on.
    void serve(std::chrono::milliseconds d)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!offered_.wait_for(lock, d, [&] { return !pending_.empty(); }))
            return;
        for (const std::vector<std::string>* lines : pending_)
            for (const std::string& line : *lines)
                report_.line(line);
        pending_.clear();
        served_ = posted_;
        lock.unlock();
        taken_.notify_all();
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
            pending_.clear();
        }
        taken_.notify_all();
    }

private:
    Report& report_;
    std::mutex mutex_;
    std::condition_variable offered_;
    std::condition_variable taken_;
    std::vector<const std::vector<std::string>*> pending_;
    std::uint64_t posted_ = 0;
    std::uint64_t served_ = 0;
    bool released_ = false;
};

namespace {

// The windows show progress and the results so far as the walk's blocks end: about a second
// of work each, whatever the ticks' interval (shorter blocks share less).
constexpr double kBlockSeconds = 1.0;

} // namespace

// Declared so that the slots end before what they hand lines to, and the engine after them.
struct SearchRunner::Job {
    Job(const Workspace& ws, const SearchPlan& plan)
        : engine(ws, plan, kBlockSeconds),
          slotRun(engine, 0, engine.slotCount(), std::vector<SlotState>(std::size_t(engine.slotCount())))
    {
    }

    SearchEngine engine;
    std::unique_ptr<HandOver> handOver;
    SlotRunner slotRun;

    // Stops the slots at once and lets every one waiting for the log go on.
    void abandon()
    {
        slotRun.stop();
        if (handOver)
            handOver->release();
    }
};

// A path on a thread of its own: its scorers, its stop flag, and what it has taken so far.
struct SearchRunner::PathJob {
    std::unique_ptr<ScorerSource> source;
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> scored{0};
    std::atomic<bool> ended{false};
    mutable std::mutex mutex; // guards path and the result
    std::vector<PathStep> path;
    SequentialResult result;
    std::string failure;
    std::thread thread;
};

// A step's scores counted as they come back, for the progress line.
class CountedScores : public StepScores {
public:
    CountedScores(const ScorerSource& source, int threads, std::atomic<std::int64_t>& count)
        : inner_(source, threads), count_(count)
    {
    }
    std::vector<SubsetScore> scoreAll(const std::vector<std::string>& masks) override
    {
        std::vector<SubsetScore> out = inner_.scoreAll(masks);
        count_ += std::int64_t(masks.size());
        return out;
    }

private:
    ThreadedScores inner_;
    std::atomic<std::int64_t>& count_;
};

SearchRunner::SearchRunner(QObject* parent) : QObject(parent), timer_(new QTimer(this))
{
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(25);
    connect(timer_, &QTimer::timeout, this, &SearchRunner::tick);
}

SearchRunner::~SearchRunner()
{
    if (path_) {
        path_->stop = true;
        path_->thread.join();
    }
    if (!job_)
        return;
    job_->abandon();
    job_->slotRun.join();
}

void SearchRunner::setInterval(std::chrono::milliseconds interval) { timer_->setInterval(interval); }

int SearchRunner::start(const Workspace& ws, const SearchPlan& plan, int threads)
{
    auto job = std::make_unique<Job>(ws, plan);
    if (handOverTo_) {
        job->handOver = std::make_unique<HandOver>(*handOverTo_);
        job->slotRun.setLiveLog(*handOverTo_, *job->handOver);
    }
    job->slotRun.setThreadStart(threadStart_);
    const int started = job->slotRun.start(threads);
    job_ = std::move(job);
    timer_->start();
    return started;
}

void SearchRunner::startSequential(int attrCount, SequentialSettings settings, std::unique_ptr<ScorerSource> scores)
{
    auto job = std::make_unique<PathJob>();
    job->source = std::move(scores);
    PathJob* j = job.get();
    settings.stop = &j->stop;
    settings.stepTaken = [j](const PathStep& step) {
        const std::lock_guard<std::mutex> lock(j->mutex);
        j->path.push_back(step);
    };
    // The scorers are made here, so that a failure to make them comes before anything runs.
    auto counted = std::make_shared<CountedScores>(*j->source, settings.threads, j->scored);
    auto work = [j, attrCount, settings = std::move(settings), counted] {
        SequentialResult r;
        std::string failure;
        try {
            r = runSequential(attrCount, settings, *counted);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        {
            const std::lock_guard<std::mutex> lock(j->mutex);
            j->result = std::move(r);
            j->failure = std::move(failure);
        }
        j->ended = true;
    };
    job->thread = threadStart_ ? threadStart_(work) : std::thread(work);
    path_ = std::move(job);
    timer_->start();
}

void SearchRunner::stop()
{
    if (job_)
        job_->slotRun.stop();
    if (path_)
        path_->stop = true;
}

bool SearchRunner::ended(std::chrono::milliseconds wait) const
{
    if (job_)
        return job_->slotRun.waitFor(wait);
    if (!path_->ended)
        std::this_thread::sleep_for(wait);
    return path_->ended;
}

void SearchRunner::tick()
{
    if (!job_ && !path_)
        return;
    if (!ended(std::chrono::milliseconds(0)))
        emit ticked();
    else if (job_)
        deliver();
    else
        deliverPath();
}

void SearchRunner::deliverPath()
{
    timer_->stop();
    path_->thread.join();
    emit ticked();
    SearchOutcome o;
    SequentialResult& r = path_->result;
    o.sequential = true;
    o.failure = std::move(path_->failure);
    o.stopped = r.stopped;
    o.path = std::move(r.path);
    o.top = std::move(r.top);
    o.perSize = std::move(r.bySize);
    o.perSizeSd = std::move(r.bySizeSd);
    if (!o.top.empty())
        o.best = {o.top.front().acc, o.top.front().K, o.top.front().mask};
    o.done = path_->scored;
    path_.reset();
    last_ = std::move(o);
    emit finished(last_);
}

void SearchRunner::deliver()
{
    timer_->stop();
    SlotRunner& walk = job_->slotRun;
    walk.join();
    emit ticked();
    SearchOutcome o;
    o.failure = walk.failure();
    o.best = walk.best();
    o.top = walk.top();
    o.perSize = walk.bestPerSize();
    o.done = walk.masksDone();
    o.total = walk.masksTotal();
    job_.reset();
    last_ = std::move(o);
    emit finished(last_);
}

SearchOutcome SearchRunner::wait()
{
    using Clock = std::chrono::steady_clock;
    const std::chrono::milliseconds interval(timer_->interval());
    timer_->stop(); // the ticks come from this loop
    // Each pass sleeps until a mask's lines come or 1 ms has passed. Every interval the window
    // answers its events (a stop arrives here) and ticks.
    Clock::time_point answered = Clock::now();
    while (isRunning()) {
        const bool handOver = job_ && job_->handOver;
        if (handOver)
            job_->handOver->serve(std::chrono::milliseconds(1));
        const bool ended = this->ended(handOver ? std::chrono::milliseconds(0) : std::chrono::milliseconds(1));
        if (ended || Clock::now() - answered >= interval) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            tick();
            answered = Clock::now();
        }
    }
    return last_;
}

void SearchRunner::stopAndJoin()
{
    if (path_) {
        path_->stop = true;
        deliverPath();
    }
    if (!job_)
        return;
    job_->abandon();
    deliver();
}

int SearchRunner::slotCount() const { return job_->engine.slotCount(); }

std::int64_t SearchRunner::positionsIn(int slot) const { return job_->engine.positionsIn(slot); }

std::int64_t SearchRunner::slotMasksDone(int slot) const { return job_->slotRun.slotMasksDone(slot); }

std::int64_t SearchRunner::done() const { return job_ ? job_->slotRun.masksDone() : path_->scored.load(); }

std::int64_t SearchRunner::total() const { return job_ ? job_->slotRun.masksTotal() : 0; }

std::vector<RankedMask> SearchRunner::topSoFar() const { return job_ ? job_->slotRun.topSoFar() : std::vector<RankedMask>{}; }

std::vector<PathStep> SearchRunner::pathSoFar() const
{
    if (!path_)
        return {};
    const std::lock_guard<std::mutex> lock(path_->mutex);
    return path_->path;
}

} // namespace brevold
