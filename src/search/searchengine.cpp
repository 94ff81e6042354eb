#include "searchengine.h"

#include "classifier/evaluate.h"
#include "fnv.h"
#include "rangewalk.h"
#include "slotwalker.h"
#include "topkeeper.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace brevold {

std::string searchMask(const std::string& prefix, std::uint32_t c, int n)
{
    std::string mask = prefix;
    mask.reserve(prefix.size() + std::size_t(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) {
        mask += (c & 1u) ? '1' : '0';
        c >>= 1;
    }
    return mask;
}

std::string SearchEngine::rangeRefusal(const Workspace& ws)
{
    if (ws.FAttrCount > kMaxSearchAttrs)
        return "Maksymalna liczba atrybutow dla przeszukiwania wynosi: " + std::to_string(kMaxSearchAttrs);
    return {};
}

SearchEngine::SearchEngine(const Workspace& ws, const SearchPlan& plan)
    : ws_(ws), plan_(plan), bits_(std::clamp(std::min(plan.slotBits, ws.FAttrCount), 0, kMaxSlotBits))
{
    // Sets left by an earlier load may no longer match the class count.
    checkSetLabels(ws);
    layout_ = makeReferenceLayout(ws, plan.distance);
    const bool whole = plan.subsets.isFull(ws.FAttrCount) ||
                       (plan.subsets.allButEmpty(ws.FAttrCount) && ws.FAttrCount <= kMaxSearchAttrs);
    if (!whole)
        units_ = std::make_shared<const RangeUnits>(ws.FAttrCount, plan.subsets, bits_);
}

int SearchEngine::slotCount() const { return units_ ? units_->count() : 1 << bits_; }

std::int64_t SearchEngine::positionsIn(int s) const { return units_ ? units_->size(s) : masksPerSlot(); }

std::int64_t SearchEngine::masksBefore(int s, std::int64_t next) const
{
    return next - (leavesOutEmpty() && s == 0 && next > 0 ? 1 : 0);
}

std::int64_t SearchEngine::masksIn(int s) const { return masksBefore(s, positionsIn(s)); }

std::int64_t SearchEngine::masksIn(int first, int end) const
{
    if (!units_)
        return std::int64_t(std::max(end - first, 0)) * masksPerSlot() - (leavesOutEmpty() && first == 0 && end > 0);
    std::int64_t sum = 0;
    for (int s = first; s < end; ++s)
        sum += units_->size(s);
    return sum;
}

SlotWalker::SlotWalker(const SearchEngine& engine) : engine_(engine), evaluator_(engine.layout())
{
    const Workspace& ws = engine.workspace();
    const int n = ws.FAttrCount - engine.slotBits();
    if (engine.plan().keepsRanks(ws.FAttrCount))
        ranks_ = std::make_unique<TopKeeper>(engine.plan().top, ws.FAttrCount, engine.slotBits());
    if (engine.plan().rule != Rule::Sum)
        rules_ = std::make_unique<RuleEvaluator>(ws, engine.plan().distance, engine.plan().rule);
    if (engine.rangeWalk() || rules_) {
        accByK_.resize(std::size_t(std::max(ws.FSmallestClass, 0)));
    } else if (engine.plan().kind == KMode::FixedK) {
        blockBits_ = evaluator_.blockBits(n, engine.plan().K);
        blockAcc_.resize(std::size_t(1) << blockBits_);
        blockFaults_.resize(std::size_t(1) << blockBits_);
    } else {
        accByK_.resize(std::size_t(std::max(ws.FSmallestClass, 0)));
        blockBits_ = evaluator_.sweepBlockBits(n);
        blockAcc_.resize((std::size_t(1) << blockBits_) * accByK_.size());
        blockOutcomes_.resize(std::size_t(1) << blockBits_);
    }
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
        if (engine_.leavesOutEmpty() && slot == 0)
            state.next = 1;
        hooks.started(state);
    }
    if (engine_.rangeWalk()) {
        runRange(slot, state, stop, hooks);
        return;
    }
    const std::string prefix = engine_.prefix(slot);
    if (engine_.plan().kind == KMode::FixedK)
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

double SlotWalker::evaluateAlone(int K, const std::string& mask)
{
    return rules_ ? rules_->evaluate(K, mask) : evaluator_.evaluate(K, mask);
}

EveryKOutcome SlotWalker::sweepAlone(const std::string& mask, int maxK, double* acc)
{
    return rules_ ? rules_->sweepEveryK(mask, maxK, acc) : evaluator_.sweepEveryK(mask, maxK, acc);
}

RankedMask SlotWalker::result(const std::string& mask)
{
    if (engine_.plan().kind == KMode::FixedK)
        return {evaluateAlone(engine_.plan().K, mask), engine_.plan().K, mask};
    const int maxK = int(accByK_.size());
    RankedMask best{0.0, 0, mask};
    if (maxK < 1)
        return best;
    const EveryKOutcome outcome = sweepAlone(mask, maxK, accByK_.data());
    if (outcome.valid < maxK)
        throwSumFault(outcome.fault);
    for (int K = 1; K <= maxK; ++K)
        if (best.K == 0 || accByK_[std::size_t(K - 1)] > best.acc)
            best = {accByK_[std::size_t(K - 1)], K, mask};
    return best;
}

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
    // begun before the stop, is evaluated alone. The other rules evaluate every mask alone.
    const int K = engine_.plan().K;
    const int first = int(prefix.size());
    const std::int64_t blockMask = (std::int64_t(1) << blockBits_) - 1;
    std::int64_t blockStart = -1;
    bool stopped = false;
    double acc = 0.0;
    const int prefixSize = int(std::count(prefix.begin(), prefix.end(), '1'));
    walk(prefix, state, stop, hooks,
         [&](const std::string& mask, std::int64_t c) {
             if (rules_) {
                 acc = rules_->evaluate(K, mask);
                 return;
             }
             if ((c & ~blockMask) != blockStart) {
                 blockStart = c & ~blockMask;
                 stopped = !evaluator_.evaluateBlock(K, mask, first, blockBits_, blockAcc_.data(),
                                                     blockFaults_.data(), &stop);
             }
             if (stopped) {
                 acc = evaluator_.evaluate(K, mask);
                 return;
             }
             const auto v = std::size_t(c - blockStart);
             if (blockFaults_[v] != SumFault::None)
                 throwSumFault(blockFaults_[v]);
             acc = blockAcc_[v];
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
    const std::int64_t blockMask = (std::int64_t(1) << blockBits_) - 1;
    std::int64_t blockStart = -1;
    bool stopped = false;
    EveryKOutcome outcome;
    const double* acc = accByK_.data();
    const int prefixSize = int(std::count(prefix.begin(), prefix.end(), '1'));
    walk(prefix, state, stop, hooks,
         [&](const std::string& mask, std::int64_t c) {
             if (maxK < 1)
                 return;
             if (rules_) {
                 acc = accByK_.data();
                 outcome = rules_->sweepEveryK(mask, maxK, accByK_.data());
                 return;
             }
             if ((c & ~blockMask) != blockStart) {
                 blockStart = c & ~blockMask;
                 stopped = !evaluator_.sweepBlock(maxK, mask, first, blockBits_, blockAcc_.data(),
                                                  blockOutcomes_.data(), &stop);
             }
             if (stopped) {
                 acc = accByK_.data();
                 outcome = evaluator_.sweepEveryK(mask, maxK, accByK_.data());
                 return;
             }
             const auto v = std::size_t(c - blockStart);
             acc = blockAcc_.data() + v * std::size_t(maxK);
             outcome = blockOutcomes_[v];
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

void takeIfBetter(SearchBest& best, const SlotState& slot)
{
    if (slot.bestAcc > best.acc) {
        best.acc = slot.bestAcc;
        best.K = slot.bestK;
        best.mask = slot.bestMask;
    }
}

SearchBest bestOfSlots(const std::vector<SlotState>& slots)
{
    SearchBest best;
    if (slots.empty())
        return best;
    best.acc = slots[0].bestAcc;
    best.K = slots[0].bestK;
    best.mask = slots[0].bestMask;
    for (std::size_t i = 1; i < slots.size(); ++i)
        takeIfBetter(best, slots[i]);
    return best;
}

std::uint64_t searchChecksum(const Workspace& ws, const SearchPlan& plan)
{
    Fnv f;
    for (std::int32_t v : {ws.FAttrCount, ws.FFoldSize, ws.FQueryCount, ws.FClassCount, ws.FSmallestClass})
        f.add(v);
    const auto attrs = std::size_t(std::clamp(ws.FAttrCount, 0, kMaxAttrs));
    for (int i = 1; i <= std::clamp(ws.FFoldSize, 0, kMaxObjects); ++i) {
        f.add(ws.FRefData.row(i), attrs * sizeof(double));
        f.add(ws.FRefLabels[i]);
    }
    for (int i = 1; i <= std::clamp(ws.FQueryCount, 0, kMaxObjects); ++i) {
        f.add(ws.FQueryData.row(i), attrs * sizeof(double));
        f.add(ws.FQueryLabels[i]);
    }
    f.add(std::int32_t(plan.kind));
    f.add(plan.kind == KMode::FixedK ? plan.K : 0);
    f.add(std::int32_t(plan.slotBits));
    f.add(std::int32_t(plan.distance == Measure::Cartesian ? 0 : 1));
    // The sum rule adds nothing, so that its checksums stay as they were.
    if (plan.rule != Rule::Sum)
        f.add(std::int32_t(plan.rule));
    // Only a ranked search says more, so that the checksums of the others stay as they were.
    if (plan.keepsRanks(ws.FAttrCount)) {
        const SubsetRange& r = plan.subsets;
        for (std::int32_t v : {std::int32_t(plan.top), std::int32_t(r.minAttrs), std::int32_t(r.largest(ws.FAttrCount)),
                               std::int32_t(r.required.size()), std::int32_t(r.excluded.size())})
            f.add(v);
        for (int a : r.required)
            f.add(std::int32_t(a));
        for (int a : r.excluded)
            f.add(std::int32_t(a));
    }
    return f.value();
}

} // namespace brevold
