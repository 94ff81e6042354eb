#include "searchworker.h"

#include "classifier/evaluate.h"
#include "classifier/fastevaluator.h"
#include "crossval/report.h"
#include "searchcontroller.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace brevold {

std::string SearchMask(const std::string& prefix, std::uint32_t c, int n)
{
    std::string mask = prefix;
    mask.reserve(prefix.size() + std::size_t(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) {
        mask += (c & 1u) ? '1' : '0';
        c >>= 1;
    }
    return mask;
}

SearchWorker::SearchWorker(SearchController& controller, const Workspace& ws,
                           std::shared_ptr<const ReferenceLayout> layout)
    : controller_(controller), ws_(ws), layout_(std::move(layout))
{
}

void SearchWorker::run()
{
    // A worker stopped before its thread began does not run its body.
    if (!Terminated()) {
        try {
            Execute();
        } catch (const std::exception& e) {
            FFailure = e.what();
        } catch (...) {
            FFailure = "Unknown error.";
        }
    }
    Terminate();
    // Wake the controller's wait, wherever it sleeps. Past the flag the controller may release
    // this object as soon as the thread has ended, so the controller is held in a local.
    SearchController& controller = controller_;
    controller.WakeSleepingWait();
    FBodyReturned.store(true, std::memory_order_release);
    controller.WakeUp();
    // The last touch of this object (see join).
    FRunReturned.store(true, std::memory_order_release);
}

void SearchWorker::PostLogLine() { controller_.LogFromWorker(FLine); }

void SearchWorker::logResult(const std::string& mask, int K, double acc)
{
    if (!FLogging)
        return;
    // Built in place: FLine keeps its capacity from line to line.
    FLine.assign("Atrybuty=");
    FLine += mask;
    FLine += "    K=";
    char digits[12];
    FLine.append(digits, std::to_chars(digits, digits + sizeof digits, K).ptr);
    FLine += "   Total accuracy=";
    FLine += formatAcc(acc, decimalSep);
    controller_.Synchronize(*this, [](SearchController&, SearchWorker& w) { w.PostLogLine(); });
}

void SearchWorker::nextMask(std::string& mask, std::uint32_t c, int n) const
{
    // Rewritten in place, so a mask longer than the short-string buffer is not allocated anew.
    if (mask.size() != FPrefix.size() + std::size_t(n > 0 ? n : 0))
        mask = SearchMask(FPrefix, c, n);
    char* digit = mask.data() + FPrefix.size();
    for (int i = 0; i < n; ++i, c >>= 1)
        digit[i] = (c & 1u) ? '1' : '0';
}

void SearchWorker::keepIfBetter(const std::string& mask, int K, double acc)
{
    // Strictly better only: the lowest mask number, then the lowest K, keeps a tie.
    const auto s = std::size_t(FSlot);
    if (acc > controller_.FBestAcc[s]) {
        controller_.FBestAcc[s] = acc;
        controller_.FBestK[s] = K;
        controller_.FBestS[s] = mask;
    }
}

template <typename Evaluate, typename Report>
void SearchWorker::walkMasks(void (*progress)(SearchController&, SearchWorker&), Evaluate evaluate, Report report)
{
    const auto s = std::size_t(FSlot);
    controller_.FBestAcc[s] = 0.0;
    controller_.FBestK[s] = 1;
    controller_.FBestS[s].clear();
    const int n = ws_.FAttrCount - FPrefixBits;
    const std::int32_t last = std::int32_t((std::uint32_t(1) << n) - 1u);
    std::string mask;
    // A 64-bit counter: with 31 attributes and one worker, last is the largest 32-bit value.
    for (std::int64_t c = 0; c <= last; ++c) {
        if (Terminated())
            break;
        nextMask(mask, std::uint32_t(c), n);
        controller_.FProgress[s].store(std::int32_t(c), std::memory_order_relaxed);
        controller_.FProgressMax[s].store(last, std::memory_order_relaxed);
        // The mask is evaluated while the window's thread shows the progress: the evaluation
        // writes nothing that thread reads or anybody sees, and its result is taken up only
        // once the hand-over has run.
        controller_.Ask(*this, progress);
        try {
            evaluate(mask, c);
        } catch (...) {
            controller_.AwaitAnswer(*this);
            throw;
        }
        controller_.AwaitAnswer(*this);
        report(mask, c);
    }
}

void TWatekA::Execute()
{
    // Masks are evaluated a block at a time: the masks of a block differ only in their first
    // free attributes, so they share the partial sums of the attributes before. A block is
    // evaluated when its first mask is due; a mask the block leaves open, or every mask when a
    // stop cut the block short, is evaluated alone. Evaluation writes nothing shared, so
    // evaluating ahead changes nothing anybody sees.
    FastEvaluator evaluator(layout_); // the worker's working memory for its whole run
    const int bits = FastEvaluator::blockBits(ws_.FAttrCount - FPrefixBits, ws_.FFoldSize, ws_.FQueryCount);
    const std::int64_t blockMask = (std::int64_t(1) << bits) - 1;
    std::vector<double> blockAcc(std::size_t(1) << bits);
    std::unique_ptr<bool[]> blockDone(new bool[std::size_t(1) << bits]());
    std::int64_t blockStart = -1;
    double acc = 0.0;
    walkMasks([](SearchController& c, SearchWorker&) { c.SyncProgressA(); },
              [&](const std::string& mask, std::int64_t c) {
                  if ((c & ~blockMask) != blockStart) {
                      blockStart = c & ~blockMask;
                      evaluator.evaluateBlock(FK, mask, FPrefixBits, bits, blockAcc.data(), blockDone.get(),
                                              &stopFlag());
                  }
                  const auto v = std::size_t(c - blockStart);
                  acc = blockDone[v] ? blockAcc[v] : evaluator.evaluate(FK, mask);
              },
              [&](const std::string& mask, std::int64_t) {
                  logResult(mask, FK, acc);
                  keepIfBetter(mask, FK, acc);
              });
}

void TWatekB::Execute()
{
    // Every K of a mask comes from one distance matrix; the K loop then walks the results,
    // looking at the stop flag before each K as it would before each evaluation.
    FastEvaluator evaluator(layout_);
    std::vector<double> accByK(std::size_t(ws_.FSmallestClass > 0 ? ws_.FSmallestClass : 0));
    const int maxK = ws_.FSmallestClass;
    EveryKOutcome outcome;
    walkMasks([](SearchController& c, SearchWorker&) { c.SyncProgressB(); },
              [&](const std::string& mask, std::int64_t) {
                  if (maxK >= 1)
                      outcome = evaluator.sweepEveryK(mask, maxK, accByK.data());
              },
              [&](const std::string& mask, std::int64_t) {
                  for (int K = 1; K <= maxK; ++K) {
                      if (Terminated())
                          break;
                      if (K > outcome.valid)
                          throwSumFault(outcome.fault);
                      const double acc = accByK[std::size_t(K - 1)];
                      logResult(mask, K, acc);
                      keepIfBetter(mask, K, acc);
                  }
              });
}

} // namespace brevold
