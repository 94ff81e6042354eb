#include "slotwalker.h"

#include "classifier/evaluate.h"
#include "exhaustivewalk.h"
#include "topkeeper.h"

#include <algorithm>
#include <bit>

namespace brevold {

SlotWalker::SlotWalker(const SearchEngine& engine, const ExhaustiveWalk& walk)
    : engine_(engine), walk_(walk), masks_(engine), blocks_(masks_.blocks())
{
    const Workspace& ws = engine.workspace();
    if (engine.plan().keepsRanks(ws.FAttrCount))
        ranks_ = std::make_unique<TopKeeper>(engine.plan().top, ws.FAttrCount, engine.slotBits());
    accByK_.resize(std::size_t(std::max(ws.FSmallestClass, 0)));
}

SlotWalker::~SlotWalker() = default;

void SlotWalker::run(int slot, SlotState& state, const std::atomic<bool>& stop, SlotHooks& hooks)
{
    if (stop.load(std::memory_order_relaxed))
        return;
    if (!state.started) {
        state = SlotState{};
        state.started = true;
        state.bestK = 1;
        if (ranks_)
            ranks_->reset(state);
        // Slot 0's mask 0 is the empty subset.
        if (walk_.leavesOutEmpty() && slot == 0)
            state.next = 1;
        hooks.started(state);
    }
    if (walk_.rangeWalk()) {
        runRange(slot, state, stop, hooks);
        return;
    }
    const std::string prefix = walk_.prefix(slot);
    if (engine_.plan().kMode == KMode::FixedK)
        runFixedK(prefix, state, stop, hooks);
    else
        runEveryK(prefix, state, stop, hooks);
}

namespace {

// mask := searchMask(prefix, c, n), reusing mask's storage.
void nextMask(std::string& mask, const std::string& prefix, std::uint32_t c, int n)
{
    if (mask.size() != prefix.size() + std::size_t(n))
        mask = searchMask(prefix, c, n);
    char* digit = mask.data() + prefix.size();
    for (int i = 0; i < n; ++i, c >>= 1)
        digit[i] = (c & 1u) ? '1' : '0';
}

void keepIfBetter(SlotState& state, const std::string& mask, int K, double acc)
{
    if (acc > state.bestAcc) {
        state.bestAcc = acc;
        state.bestK = K;
        state.bestMask = mask;
    }
}

} // namespace

void SlotWalker::keep(SlotState& state, const std::string& mask, int size, int K, double acc)
{
    keepIfBetter(state, mask, K, acc);
    if (ranks_)
        ranks_->offer(state, mask, size, K, acc);
}

// For each mask from state.next: the stop flag, evaluate(mask, c) between the hooks, then
// report(mask, c), which keeps its results and says whether it got through them all.
template <typename Evaluate, typename Report>
void SlotWalker::walk(const std::string& prefix, SlotState& state, const std::atomic<bool>& stop,
                      SlotHooks& hooks, Evaluate evaluate, Report report)
{
    const int n = engine_.workspace().FAttrCount - int(prefix.size());
    const std::int64_t last = (std::int64_t(1) << n) - 1;
    std::string mask;
    for (std::int64_t c = state.next; c <= last; ++c) {
        if (stop.load(std::memory_order_relaxed))
            return;
        nextMask(mask, prefix, std::uint32_t(c), n);
        hooks.beforeEvaluate(c, last);
        try {
            evaluate(mask, c);
        } catch (...) {
            hooks.afterEvaluate();
            throw;
        }
        hooks.afterEvaluate();
        if (!report(mask, c))
            return;
        state.next = c + 1;
        hooks.advanced(state);
    }
}

void SlotWalker::runFixedK(const std::string& prefix, SlotState& state, const std::atomic<bool>& stop,
                           SlotHooks& hooks)
{
    // Masks are evaluated a block at a time: the masks of a block differ only in their first
    // free attributes, so they share the partial sums of the attributes before. A block is
    // evaluated when its first mask due is reached; when a stop cuts it short, the mask due,
    // begun before the stop, is evaluated alone. The other rules' blocks are one mask each.
    const int K = engine_.plan().K;
    const int first = int(prefix.size());
    std::int64_t blockStart = 0;
    std::int64_t blockEnd = 0;
    double acc = 0.0;
    const int prefixSize = int(std::count(prefix.begin(), prefix.end(), '1'));
    walk(prefix, state, stop, hooks,
         [&](const std::string& mask, std::int64_t c) {
             if (c < blockStart || c >= blockEnd) {
                 const int count = blocks_.evaluateBlock(K, mask, first, &stop);
                 if (count == 0) {
                     acc = blocks_.evaluate(K, mask);
                     return;
                 }
                 blockStart = c & ~std::int64_t(count - 1);
                 blockEnd = blockStart + count;
             }
             acc = blocks_.blockAccuracy(int(c - blockStart));
         },
         [&](const std::string& mask, std::int64_t c) {
             hooks.result(mask, K, acc);
             keep(state, mask, prefixSize + std::popcount(std::uint64_t(c)), K, acc);
             return true;
         });
}

void SlotWalker::runEveryK(const std::string& prefix, SlotState& state, const std::atomic<bool>& stop,
                           SlotHooks& hooks)
{
    // Every K of a mask comes from one distance matrix, and the masks of a block share partial
    // sums as for fixed K; the K loop then walks the results, looking at the stop flag before
    // each K as it would before each evaluation.
    const int maxK = int(accByK_.size());
    const int first = int(prefix.size());
    std::int64_t blockStart = 0;
    std::int64_t blockEnd = 0;
    EveryKOutcome outcome;
    const double* acc = accByK_.data();
    const int prefixSize = int(std::count(prefix.begin(), prefix.end(), '1'));
    walk(prefix, state, stop, hooks,
         [&](const std::string& mask, std::int64_t c) {
             if (maxK < 1)
                 return;
             if (c < blockStart || c >= blockEnd) {
                 const int count = blocks_.sweepBlock(maxK, mask, first, &stop);
                 if (count == 0) {
                     acc = accByK_.data();
                     outcome = blocks_.sweepEveryK(mask, maxK, accByK_.data());
                     return;
                 }
                 blockStart = c & ~std::int64_t(count - 1);
                 blockEnd = blockStart + count;
             }
             outcome = blocks_.blockSweep(int(c - blockStart), &acc);
         },
         [&](const std::string& mask, std::int64_t c) {
             return keepEveryK(state, mask, prefixSize + std::popcount(std::uint64_t(c)), outcome, acc, stop,
                               hooks);
         });
}

bool SlotWalker::keepEveryK(SlotState& state, const std::string& mask, int size, EveryKOutcome outcome,
                            const double* acc, const std::atomic<bool>& stop, SlotHooks& hooks)
{
    const int maxK = int(accByK_.size());
    // The ranked lists hold subsets: a mask once, at its best K of those walked. A mask stopped
    // part way is never published (a resumed walk takes it again), so only the state the walk
    // leaves holds it.
    int bestK = 0;
    double best = 0.0;
    bool whole = true;
    for (int K = 1; K <= maxK; ++K) {
        if (stop.load(std::memory_order_relaxed)) {
            whole = false;
            break;
        }
        if (K > outcome.valid)
            throwSumFault(outcome.fault);
        const double a = acc[std::size_t(K - 1)];
        hooks.result(mask, K, a);
        keepIfBetter(state, mask, K, a);
        if (bestK == 0 || a > best) {
            bestK = K;
            best = a;
        }
    }
    if (ranks_ && bestK != 0)
        ranks_->offer(state, mask, size, bestK, best);
    return whole;
}

} // namespace brevold
