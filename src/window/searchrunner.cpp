#include "searchrunner.h"

#include "search/searchengine.h"
#include "search/slotrunner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <system_error>

namespace brevold {

// Mask lines from the walking threads: each mask's go to the report on the window's thread
// while its thread waits, so no thread runs ahead of the log. The window's thread takes them
// in its event loop, in the order they came; a released hand-over lets every thread go on.
class SearchRunner::HandOver : public MaskLineSink {
public:
    HandOver(Report& report, QObject& context) : report_(report), context_(context) {}

    // On a walking thread.
    void takeLines(const std::vector<std::string>& lines) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (released_)
            return;
        const std::uint64_t ticket = ++posted_;
        const bool first = pending_.empty(); // else a call to serve() is on its way
        pending_.push_back(&lines);
        lock.unlock();
        if (first)
            QMetaObject::invokeMethod(&context_, [this] { serve(); }, Qt::QueuedConnection);
        lock.lock();
        taken_.wait(lock, [&] { return served_ >= ticket || released_; });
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
    // On the window's thread. The lines are logged unlocked: the threads they came from wait,
    // and the others may hand theirs over meanwhile.
    void serve()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        std::vector<const std::vector<std::string>*> lines;
        lines.swap(pending_);
        const std::uint64_t upTo = posted_;
        lock.unlock();
        for (const std::vector<std::string>* mask : lines)
            for (const std::string& line : *mask)
                report_.line(line);
        lock.lock();
        served_ = std::max(served_, upTo);
        lock.unlock();
        taken_.notify_all();
    }

    Report& report_;
    QObject& context_;
    std::mutex mutex_;
    std::condition_variable taken_;
    std::vector<const std::vector<std::string>*> pending_;
    std::uint64_t posted_ = 0;
    std::uint64_t served_ = 0;
    bool released_ = false;
};

// Declared so that the slots end before what they hand lines to, and the engine after them.
struct SearchRunner::Job {
    Job(const Workspace& ws, const SearchPlan& plan)
        : engine(ws, plan), slotRun(engine, 0, engine.slotCount(), std::vector<SlotState>(std::size_t(engine.slotCount())))
    {
    }

    SearchEngine engine;
    std::unique_ptr<HandOver> handOver;
    QObject context; // queued calls to the window's thread die with the job
    SlotRunner slotRun;
    SearchOutcome outcome; // written by the waiter once the slots have ended
    std::thread waiter;

    // Stops the slots at once and lets every one waiting for the log go on.
    void abandon()
    {
        slotRun.stop();
        if (handOver)
            handOver->release();
    }
};

SearchRunner::SearchRunner(QObject* parent) : QObject(parent), timer_(new QTimer(this))
{
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(25);
    connect(timer_, &QTimer::timeout, this, &SearchRunner::ticked);
}

SearchRunner::~SearchRunner()
{
    if (!job_)
        return;
    job_->abandon();
    job_->waiter.join();
}

void SearchRunner::setInterval(std::chrono::milliseconds interval) { timer_->setInterval(interval); }

int SearchRunner::start(const Workspace& ws, const SearchPlan& plan, int threads)
{
    auto job = std::make_unique<Job>(ws, plan);
    if (handOverTo_) {
        job->handOver = std::make_unique<HandOver>(*handOverTo_, job->context);
        job->slotRun.setLiveLog(*handOverTo_, *job->handOver);
    }
    job->slotRun.setThreadStart(threadStart_);
    const int started = job->slotRun.start(threads);
    Job* j = job.get();
    try {
        job->waiter = std::thread([this, j] {
            j->slotRun.join();
            SearchOutcome& o = j->outcome;
            o.failure = j->slotRun.failure();
            o.best = j->slotRun.best();
            o.top = j->slotRun.top();
            o.perSize = j->slotRun.bestPerSize();
            o.done = j->slotRun.masksDone();
            o.total = j->slotRun.masksTotal();
            QMetaObject::invokeMethod(&j->context, [this] { deliver(); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        job->abandon();
        job->slotRun.join();
        throw;
    }
    job_ = std::move(job);
    timer_->start();
    return started;
}

void SearchRunner::stop()
{
    if (job_)
        job_->slotRun.stop();
}

void SearchRunner::deliver()
{
    timer_->stop();
    job_->waiter.join();
    emit ticked();
    last_ = std::move(job_->outcome);
    job_.reset();
    emit finished(last_);
}

SearchOutcome SearchRunner::wait()
{
    // The message pump, each pass sleeping until an event comes (a tick, lines, the end).
    while (job_)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return last_;
}

void SearchRunner::stopAndJoin()
{
    if (!job_)
        return;
    job_->abandon();
    deliver();
}

int SearchRunner::slotCount() const { return job_->engine.slotCount(); }

std::int64_t SearchRunner::positionsIn(int slot) const { return job_->engine.positionsIn(slot); }

std::int64_t SearchRunner::slotMasksDone(int slot) const { return job_->slotRun.slotMasksDone(slot); }

std::int64_t SearchRunner::done() const { return job_->slotRun.masksDone(); }

std::int64_t SearchRunner::total() const { return job_->slotRun.masksTotal(); }

std::vector<RankedMask> SearchRunner::topSoFar() const { return job_->slotRun.topSoFar(); }

} // namespace brevold
