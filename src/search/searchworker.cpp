#include "searchworker.h"

#include "report/searchreport.h"

#include <exception>

namespace brevold {

SearchWorker::~SearchWorker()
{
    // No thread outlives its object.
    if (thread_.joinable()) {
        Terminate();
        thread_.join();
    }
}

void SearchWorker::start() { thread_ = std::thread([this] { run(); }); }

void SearchWorker::join()
{
    if (thread_.joinable())
        thread_.join();
}

void SearchWorker::run()
{
    try {
        SlotWalker walker(engine_); // the worker's working memory for its whole run
        walker.run(FSlot, state_, terminated_, *this);
    } catch (const std::exception& e) {
        failure_ = e.what();
    } catch (...) {
        failure_ = "Unknown error.";
    }
    Terminate();
    returned_.store(true, std::memory_order_release);
    port_.bodyReturned();
}

void SearchWorker::beforeEvaluate(std::int64_t c, std::int64_t last)
{
    port_.setProgress(FSlot, std::int32_t(c), std::int32_t(last));
    // The mask is evaluated while the window's thread shows the progress: the evaluation writes
    // nothing that thread reads or anybody sees, and its result is taken up once the hand-over
    // has run.
    port_.ask(*this, progressHandOver());
}

void SearchWorker::afterEvaluate() { port_.awaitAnswer(*this); }

void SearchWorker::result(const std::string& mask, int K, double acc)
{
    if (!FLogging)
        return;
    searchResultLine(FLine, mask, K, acc, decimalSep);
    port_.ask(*this, [](WorkerPort&, SearchWorker& w) { w.PostLogLine(); });
    port_.awaitAnswer(*this);
}

void SearchWorker::PostLogLine() { port_.logFromWorker(FLine); }

} // namespace brevold
