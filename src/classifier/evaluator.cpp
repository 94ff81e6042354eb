/*
 * Gives the search one interface for scoring attribute masks, whichever rule and measure apply, by
 * passing the work to specialised cores. An evaluator holds either the sum core or the rule core,
 * and for some vote searches also a block core that shares work between neighbouring masks. Masks
 * are scored singly, in blocks that vary a run of attributes, or in lists. Block and list calls
 * leave their answers in shared buffers, which are then read by index, so they must be read before
 * the next such call overwrites them. A mask's failure may be stored there too and thrown only
 * when its answer is read.
 */
#include "evaluator.h"

#include "kernels/evaluatorcore.h"
#include "kernels/rulecore.h"
#include "kernels/voteblocks.h"

#include <exception>
#include <stdexcept>

namespace brevold {

namespace {

// Whether the per-class sums of the mask blocks' shared walk serve the rule.
bool sharedSums(Rule rule, bool leaveOneOut)
{
    switch (rule) {
    case Rule::Sum:
        return !leaveOneOut;
    case Rule::Vote:
    case Rule::Weighted:
        return false;
    }
    return false;
}

// Whether the vote rules' blocks share the walk and partial sums of the sum rule's.
bool sharedVotes(Rule rule, bool leaveOneOut, Measure measure)
{
    switch (rule) {
    case Rule::Sum:
        return false;
    case Rule::Vote:
    case Rule::Weighted:
        // The shared walk needs a measure with a vector kernel, so vote searches with the
        // Euclidean or Chebyshev measure go mask by mask, as leave-one-out does.
        return !leaveOneOut && measureRow(measure).vectorKernel;
    }
    return false;
}

} // namespace

std::shared_ptr<const ReferenceLayout> makeReferenceLayout(const Workspace& ws, Measure measure)
{
    return std::make_shared<const ReferenceLayout>(ws, measure);
}

Evaluator makeEvaluator(const Workspace& ws, Measure measure, Rule rule, bool leaveOneOut)
{
    // Both tests are false for leave-one-out, so the overload called here can build its cores
    // without it.
    if (sharedSums(rule, leaveOneOut) || sharedVotes(rule, leaveOneOut, measure))
        return makeEvaluator(makeReferenceLayout(ws, measure), rule);
    Evaluator e;
    e.attrs_ = ws.FAttrCount;
    e.rules_ = std::make_unique<RuleCore>(ws, measure, rule, leaveOneOut);
    return e;
}

Evaluator makeEvaluator(std::shared_ptr<const ReferenceLayout> layout, Rule rule)
{
    Evaluator e;
    e.attrs_ = layout->workspace().FAttrCount;
    const Measure measure = layout->measure(); // read before the layout is handed on
    if (sharedSums(rule, false))
        e.sum_ = std::make_unique<EvaluatorCore>(std::move(layout));
    else
        e.rules_ = std::make_unique<RuleCore>(layout->workspace(), measure, rule, false);
    // The layout has not been moved yet when this holds: sharedVotes is false for the sum rule,
    // the one case that gave it to the sum core above.
    if (sharedVotes(rule, false, measure))
        e.votes_ = std::make_unique<VoteBlocks>(std::move(layout), rule);
    return e;
}

Evaluator::Evaluator() = default;
Evaluator::~Evaluator() = default;
Evaluator::Evaluator(Evaluator&&) noexcept = default;
Evaluator& Evaluator::operator=(Evaluator&&) noexcept = default;

double Evaluator::evaluate(int K, const std::string& mask)
{
    // makeEvaluator sets exactly one of sum_ and rules_, so the absence of one implies the other.
    return sum_ ? sum_->evaluate(K, mask) : rules_->evaluate(K, mask);
}

void Evaluator::evaluateEveryK(const std::string& mask, int maxK, double* acc)
{
    // The sweep reports a fault in its outcome; here it becomes the exception that a single
    // evaluation throws.
    const EveryKOutcome outcome = sweepEveryK(mask, maxK, acc);
    if (outcome.fault != SumFault::None)
        throwSumFault(outcome.fault);
}

EveryKOutcome Evaluator::sweepEveryK(const std::string& mask, int maxK, double* acc)
{
    return sum_ ? sum_->sweepEveryK(mask, maxK, acc) : rules_->sweepEveryK(mask, maxK, acc);
}

// Scores the masks that differ from `mask` in a run of attributes starting at index first, and
// returns how many there are, or 0 when stopped. The answers are then read with blockAccuracy. The
// core in use chooses the size, a power of two; the rule core alone takes one mask at a time.
int Evaluator::evaluateBlock(int K, const std::string& mask, int first, const std::atomic<bool>* stop)
{
    blockErrors_.clear();
    if (votes_) {
        const int bits = votes_->blockBits(attrs_ - first);
        const int count = 1 << bits;
        blockAcc_.resize(std::size_t(count));
        blockFaults_.assign(std::size_t(count), SumFault::None);
        if (!votes_->evaluateBlock(K, mask, first, bits, blockAcc_.data(), stop))
            return 0;
        // The block core may leave some masks unanswered; the rule core fills in just those, in
        // the same buffer.
        const bool answered = votesAlone(mask, first, bits, stop, [&](int v, const std::string& m) {
            blockAcc_[std::size_t(v)] = rules_->evaluate(K, m);
        });
        return answered ? count : 0;
    }
    if (!sum_) {
        if (stop && stop->load(std::memory_order_relaxed))
            return 0;
        blockAcc_.resize(1);
        blockFaults_.assign(1, SumFault::None);
        // With a single mask, an exception leaves this call at once instead of being stored for
        // blockAccuracy.
        blockAcc_[0] = rules_->evaluate(K, mask);
        return 1;
    }
    const int bits = sum_->blockBits(attrs_ - first, K);
    blockAcc_.resize(std::size_t(1) << bits);
    blockFaults_.resize(std::size_t(1) << bits);
    if (!sum_->evaluateBlock(K, mask, first, bits, blockAcc_.data(), blockFaults_.data(), stop))
        return 0;
    return 1 << bits;
}

double Evaluator::blockAccuracy(int v) const
{
    // A stored exception goes first, since the accuracy of a mask that threw was not written. The
    // list is empty after calls that store none.
    if (!blockErrors_.empty() && blockErrors_[std::size_t(v)])
        std::rethrow_exception(blockErrors_[std::size_t(v)]);
    if (blockFaults_[std::size_t(v)] != SumFault::None)
        throwSumFault(blockFaults_[std::size_t(v)]);
    return blockAcc_[std::size_t(v)];
}

int Evaluator::sweepBlock(int maxK, const std::string& mask, int first, const std::atomic<bool>* stop)
{
    blockErrors_.clear();
    // This is the width of each mask's row in blockAcc_, which blockSweep needs later to find the
    // row. A negative maxK gives empty rows.
    blockMaxK_ = std::max(maxK, 0);
    if (votes_) {
        const int bits = votes_->sweepBlockBits(attrs_ - first, maxK);
        const int count = 1 << bits;
        blockAcc_.resize(std::size_t(count) * std::size_t(blockMaxK_));
        blockOutcomes_.assign(std::size_t(count), EveryKOutcome{blockMaxK_, SumFault::None});
        if (maxK < 1)
            return count;
        // The block core writes kcap accuracies per mask, which may be fewer than maxK, so they go
        // into a buffer of their own first.
        const int kcap = votes_->sweepCap(maxK);
        blockEveryK_.resize(std::size_t(count) * std::size_t(kcap));
        if (!votes_->sweepBlock(maxK, mask, first, bits, blockEveryK_.data(), stop))
            return 0;
        // Spreads the rows to maxK entries, every K above kcap repeating the accuracy at kcap.
        // With maxK = 10 and kcap = 6, mask 1 at K = 8 goes to index 17 and comes from index 6 + 5
        // = 11.
        for (int v = 0; v < count; ++v)
            for (int K = 1; K <= maxK; ++K)
                blockAcc_[std::size_t(v) * std::size_t(maxK) + std::size_t(K - 1)] =
                    blockEveryK_[std::size_t(v) * std::size_t(kcap) + std::size_t(std::min(K, kcap) - 1)];
        // Runs after the copy, so that the rows of unanswered masks are overwritten with the rule
        // core's own sweep and not the other way round.
        const bool answered = votesAlone(mask, first, bits, stop, [&](int v, const std::string& m) {
            blockOutcomes_[std::size_t(v)] =
                rules_->sweepEveryK(m, maxK, blockAcc_.data() + std::size_t(v) * std::size_t(maxK));
        });
        return answered ? count : 0;
    }
    if (!sum_) {
        if (stop && stop->load(std::memory_order_relaxed))
            return 0;
        blockAcc_.resize(std::size_t(blockMaxK_));
        blockOutcomes_.resize(1);
        blockOutcomes_[0] = rules_->sweepEveryK(mask, maxK, blockAcc_.data());
        return 1;
    }
    const int bits = sum_->sweepBlockBits(attrs_ - first, maxK);
    blockAcc_.resize((std::size_t(1) << bits) * std::size_t(blockMaxK_));
    blockOutcomes_.resize(std::size_t(1) << bits);
    if (!sum_->sweepBlock(maxK, mask, first, bits, blockAcc_.data(), blockOutcomes_.data(), stop))
        return 0;
    return 1 << bits;
}

// Points *acc at mask v's row inside blockAcc_, with K = 1 at element 0. Nothing is copied, so the
// pointer holds only until the next block or list call. It serves sweepBlock and sweepList alike.
EveryKOutcome Evaluator::blockSweep(int v, const double** acc) const
{
    if (!blockErrors_.empty() && blockErrors_[std::size_t(v)])
        std::rethrow_exception(blockErrors_[std::size_t(v)]);
    *acc = blockAcc_.data() + std::size_t(v) * std::size_t(blockMaxK_);
    return blockOutcomes_[std::size_t(v)];
}

bool Evaluator::evaluateList(int K, const std::vector<std::string>& masks, const std::atomic<bool>* stop)
{
    const int count = int(masks.size());
    blockAcc_.resize(masks.size());
    blockFaults_.assign(masks.size(), SumFault::None);
    blockErrors_.clear();
    if (sum_)
        return sum_->evaluateList(K, masks.data(), count, blockAcc_.data(), blockFaults_.data(), stop);
    // Without the sum core, a list shares no work: its masks are evaluated one after another.
    return listAlone(masks, stop, [&](int i) { blockAcc_[std::size_t(i)] = rules_->evaluate(K, masks[std::size_t(i)]); });
}

template <typename Alone>
bool Evaluator::listAlone(const std::vector<std::string>& masks, const std::atomic<bool>* stop, Alone alone)
{
    // What a mask throws is thrown when its answer is asked for, as evaluating it alone in turn
    // would throw it there.
    blockErrors_.assign(masks.size(), nullptr);
    for (std::size_t i = 0; i < masks.size(); ++i) {
        // The stop flag is read between masks, so one already begun is finished first. False means
        // that the answers are incomplete.
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        try {
            alone(int(i));
        } catch (...) {
            // The loop goes on after a failure, so one mask that throws does not cost the others
            // their answers.
            blockErrors_[i] = std::current_exception();
        }
    }
    return true;
}

bool Evaluator::sweepList(int maxK, const std::vector<std::string>& masks, const std::atomic<bool>* stop)
{
    const int count = int(masks.size());
    blockMaxK_ = std::max(maxK, 0);
    blockAcc_.resize(masks.size() * std::size_t(blockMaxK_));
    blockOutcomes_.resize(masks.size());
    blockErrors_.clear();
    if (sum_)
        return sum_->sweepList(maxK, masks.data(), count, blockAcc_.data(), blockOutcomes_.data(), stop);
    return listAlone(masks, stop, [&](int i) {
        blockOutcomes_[std::size_t(i)] = rules_->sweepEveryK(
            masks[std::size_t(i)], maxK, blockAcc_.data() + std::size_t(i) * std::size_t(blockMaxK_));
    });
}

template <typename Alone>
bool Evaluator::votesAlone(const std::string& mask, int first, int bits, const std::atomic<bool>* stop, Alone alone)
{
    // What a mask throws is thrown when its answer is asked for, as evaluating it alone in turn
    // would throw it there.
    blockErrors_.assign(std::size_t(1) << bits, nullptr);
    std::string m = mask;
    // Characters missing at the mask's end count as '0', so padding keeps its meaning and gives
    // every varied attribute a place to write to.
    if (m.size() < std::size_t(first + bits))
        m.resize(std::size_t(first + bits), '0');
    for (int v = 0; v < (1 << bits); ++v) {
        if (votes_->answered(v))
            continue;
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        // Bit i of v decides the attribute at index first + i. With first = 3, bits = 2 and v = 2,
        // index 3 becomes '0' and index 4 becomes '1'. All varied places are rewritten each time,
        // so m can be reused.
        for (int i = 0; i < bits; ++i)
            m[std::size_t(first + i)] = (v >> i) & 1 ? '1' : '0';
        try {
            alone(v, m);
        } catch (...) {
            blockErrors_[std::size_t(v)] = std::current_exception();
        }
    }
    return true;
}

// The rule core gains nothing from longer lists, so it asks for one mask at a time.
int Evaluator::listLength(int K, bool everyK) const { return sum_ ? sum_->listLength(K, everyK) : 1; }

void Evaluator::setBlockWork(double seconds)
{
    if (sum_)
        sum_->setBlockWork(seconds);
    if (votes_)
        votes_->setBlockWork(seconds);
}

// Object u counts from 1 here and from 0 in the rule core. The call needs that core, which a
// sum-rule evaluator without leave-one-out does not have.
int Evaluator::predictScaled(int u, const double* shift, const double* divisor, int K, const std::string& mask)
{
    if (!rules_)
        throw std::logic_error("predictScaled: leave-one-out over one set only");
    return rules_->predictScaled(u - 1, shift, divisor, K, mask);
}

std::vector<int> predictFast(const Workspace& ws, Measure measure, Rule rule, int K, const std::string& mask)
{
    // Builds a rule core for this one call, so repeated predictions on the same sets pay for its
    // construction each time.
    return RuleCore(ws, measure, rule, false).predict(K, mask);
}

} // namespace brevold
