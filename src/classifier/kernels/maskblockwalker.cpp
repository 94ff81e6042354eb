/*
 * Scores whole blocks of attribute masks in one walk, by sharing partial distance sums between
 * masks that agree on their leading attributes. The public entries differ only in the K, slot
 * count and decider they store before handing over to run(). That splits the mask around the free
 * attributes, then for each group of query objects puts the leading attributes' sums in level 0
 * and walks the free ones depth first. Each mask reached adds its correct predictions to correct_,
 * or is marked in bad_, and answer() turns the totals into accuracies after the last group.
 * Levels, class sums and counts are members that each call overwrites, so one object can serve
 * only one call at a time.
 */
#include "maskblockwalker.h"

#include <algorithm>

namespace brevold {

// withMetric throws for a measure without a vector kernel, so the measure passes through
// kernelMeasure first, which puts Cartesian in its place. err_ needs its extra entry because
// classes count from 1.
MaskBlockWalker::MaskBlockWalker(const ReferenceLayout& sets, const SelectionKernels& select,
                                 const LaneKernels& lanes, const BoundedKernels& bounded)
    : sets_(sets), select_(select), lanes_(lanes), bounded_(bounded), openLanes_(sets, select),
      madeTerms_(withMetric(kernelMeasure(sets.measure()), [](auto metric) { return decltype(metric)::kMadeScan; })),
      lead_(std::size_t(sets.attrs()) + 1), tail_(std::size_t(sets.attrs()) + 1),
      maskAttrs_(std::size_t(sets.attrs()) + 1), err_(std::size_t(sets.classes()) + 1),
      tailR_(std::size_t(sets.attrs()) + 1), tailQ_(std::size_t(sets.attrs()) + 1)
{
}

// K_ and decider_ must be set before this runs, since madeScan_ is derived from them. The mask's
// own characters at the free positions are ignored: with first 2 and bits 3, attributes 0 and 1
// can go to lead_, 5 and up to tail_, and 2 to 4 are left to the walk.
bool MaskBlockWalker::setUp(const std::string& mask, int first, int bits)
{
    first_ = first;
    bits_ = bits;
    leadCount_ = 0;
    tailCount_ = 0;
    bool fixedRisk = false;
    for (int a = 0; a < sets_.attrs(); ++a) {
        if (a >= first && a < first + bits)
            continue;
        // A mask shorter than the attribute count leaves the remaining attributes unselected.
        if (a >= int(mask.size()) || mask[std::size_t(a)] != '1')
            continue;
        (a < first ? lead_[std::size_t(leadCount_++)] : tail_[std::size_t(tailCount_++)]) = a;
        fixedRisk |= sets_.nanRisk(a);
    }
    // The fixed-K scan is the one that gains: a sort costs more than reading its rows back.
    // A long tail costs the scan's loop more than a pass of its own.
    constexpr int kMadeTail = 2;
    // A decider rules the made scan out: finishMade counts from class sums and reads bounds_,
    // which run() does not fill for a decided block.
    madeScan_ = K_ > 0 && madeTerms_ && tailCount_ <= kMadeTail && !decider_;
    // With first 4 and only attribute 5 at risk, this becomes binary 10, and every v with bit 1
    // set (2, 3, 6, 7 of eight) is left open.
    freeRisk_ = 0;
    for (int i = 0; i < bits; ++i)
        if (sets_.nanRisk(first + i))
            freeRisk_ |= 1u << i;
    return !fixedRisk;
}

void MaskBlockWalker::makeMemory(int levels, std::size_t masks)
{
    // At least one row, so that a layout without references still gets levels of nonzero size.
    levelSize_ = std::size_t(std::max(sets_.refs(), 1)) * kLanes;
    // Levels are reused between calls and grow only when a deeper walk asks for more. They are not
    // cleared, so a level must be written before it is read.
    if (levelCount_ < levels) {
        levels_ = allocateAligned(std::size_t(levels) * levelSize_, false);
        levelCount_ = levels;
    }
    const std::size_t slots = std::size_t(slots_) + 1;
    sums_.resize(std::size_t(sets_.classes() + 1) * slots * kLanes);
    unsure_.resize(slots * kLanes);
    bitonic_.resize(std::size_t(sortedRows(sets_.largestClass())) * kLanes);
    // Counts add up over the query groups, so both arrays must start from zero in every call,
    // unlike the scratch above.
    correct_.assign(masks * slots, 0);
    bad_.assign(masks, 0);
}

void MaskBlockWalker::findBounds()
{
    const unsigned count = 1u << bits_;
    bounds_.resize(count);
    std::vector<int>& attrs = maskAttrs_;
    // Lead, free, then tail keeps the list ascending, the order in which the walk adds the terms.
    // With first 4, v = 5 (binary 101) takes free attributes 4 and 6.
    for (unsigned v = 0; v < count; ++v) {
        int n = 0;
        for (int i = 0; i < leadCount_; ++i)
            attrs[std::size_t(n++)] = lead_[std::size_t(i)];
        for (int i = 0; i < bits_; ++i)
            if ((v >> i) & 1u)
                attrs[std::size_t(n++)] = first_ + i;
        for (int i = 0; i < tailCount_; ++i)
            attrs[std::size_t(n++)] = tail_[std::size_t(i)];
        bounds_[v] = sumBounds(sets_, attrs.data(), n);
    }
}

bool MaskBlockWalker::evaluate(int K, const std::string& mask, int first, int bits, double* acc, bool* done,
                               const std::atomic<bool>* stop)
{
    K_ = K;
    slots_ = 1;
    decider_ = nullptr;
    return run(mask, first, bits, acc, done, stop);
}

bool MaskBlockWalker::evaluateDecided(Decider& decider, int slots, const std::string& mask, int first, int bits,
                                      double* acc, bool* done, const std::atomic<bool>* stop)
{
    // K_ = 0 also keeps the made scan off.
    K_ = 0;
    slots_ = slots;
    decider_ = &decider;
    const bool ran = run(mask, first, bits, acc, done, stop);
    // evaluateList() does not set decider_, so a pointer left here would make its finish() call a
    // decider that belongs to an earlier caller.
    decider_ = nullptr;
    return ran;
}

bool MaskBlockWalker::evaluateEveryK(int kcap, const std::string& mask, int first, int bits, double* acc, bool* done,
                                     const std::atomic<bool>* stop)
{
    // K_ = 0 stands for every K: finishBounded then sorts each class and fills slots 1..kcap in
    // place of one fixed sum.
    K_ = 0;
    slots_ = kcap;
    decider_ = nullptr;
    return run(mask, first, bits, acc, done, stop);
}

bool MaskBlockWalker::run(const std::string& mask, int first, int bits, double* acc, bool* done,
                          const std::atomic<bool>* stop)
{
    // NaN distances take evaluate()'s scan: masks that may meet them are left to it.
    if (!setUp(mask, first, bits))
        return true;
    const int count = 1 << bits;
    const int queries = sets_.queries();
    if (queries == 0) {
        std::fill_n(acc, std::size_t(count) * std::size_t(slots_), 0.0);
        for (int v = 0; v < count; ++v)
            done[v] = (unsigned(v) & freeRisk_) == 0;
        return true;
    }
    // Level 0 and one level per free attribute, plus a last one for distances with the tail added:
    // 3 bits need levels 0 to 4.
    makeMemory(bits + 2, std::size_t(count));
    if (!decider_)
        findBounds();
    columns_ = sets_.columns();
    for (int g = 0; g < queries; g += kLanes) {
        // Polled once per group. A stopped call returns before answer(), so acc and done are left
        // unwritten.
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        const double* q = sets_.queryColumns() + std::size_t(g);
        // Needed even with no leading attribute: the null input starts the sums from 0.0, which
        // overwrites what the previous group left in level 0.
        addTerms(nullptr, level(0), q, lead_.data(), leadCount_);
        walkDepthFirst(q, sets_.laneGroup(g, nullptr));
    }
    answer(count, acc, done, nullptr);
    return true;
}

void MaskBlockWalker::answer(int count, double* acc, bool* done, const char* walked) const
{
    const std::size_t slots = std::size_t(slots_) + 1;
    const double queries = double(sets_.queries());
    // Rows of correct_ are one wider than those of acc, as slot 0 is not reported. With 3 slots, v
    // = 2 and k = 1 reads correct_[9] and writes acc[6]. A mask left open gets a number too, so
    // acc[v] means something only where done[v] is true.
    for (int v = 0; v < count; ++v) {
        const bool taken = walked ? walked[v] != 0 : (unsigned(v) & freeRisk_) == 0;
        done[v] = taken && !bad_[std::size_t(v)];
        for (int k = 1; k <= slots_; ++k)
            acc[std::size_t(v) * std::size_t(slots_) + std::size_t(k - 1)] =
                queries > 0 ? double(correct_[std::size_t(v) * slots + std::size_t(k)]) / queries : 0.0;
    }
}

// For two free attributes without risk the masks come in the order v = 0, 2, 1, 3: mask 3 starts
// from level 1, which mask 1 has just made. partial[i] points to level i or a lower one, so
// writing level i + 1 never overwrites its own input.
void MaskBlockWalker::walkDepthFirst(const double* q, const LaneGroup& group)
{
    // partial[i]: the sums depth i starts from. Bit i of v is set where depth i has selected
    // its attribute on the present path; left out, a depth passes its sums down unchanged.
    std::array<const double*, kMaxBits + 1> partial{};
    partial[0] = level(0);
    unsigned v = 0;
    int decided = 0; // depths above this one hold their sums for the present path
    bool finished = false; // mask v's predictions are counted
    for (;;) {
        for (int i = decided; i < bits_; ++i)
            partial[std::size_t(i) + 1] = partial[std::size_t(i)];
        if (!finished)
            finish(v, partial[std::size_t(bits_)], q, group);
        // Back up to the deepest depth that has not yet selected its attribute and may.
        int i = bits_ - 1;
        // Clearing the bits passed over returns those depths to "left out" for the new path. A
        // depth at risk is stepped over without ever being selected.
        for (; i >= 0 && (((v >> i) & 1u) != 0 || ((freeRisk_ >> i) & 1u) != 0); --i)
            v &= ~(1u << i);
        if (i < 0)
            return;
        v |= 1u << i;
        const int a = first_ + i;
        // All depths below i are left out at this point, so v is already a complete mask and can
        // be counted while its level is made. The flag then keeps the next turn from counting it
        // twice.
        finished = finishMade(v, partial[std::size_t(i)], level(i + 1), a, q, group);
        if (!finished)
            addTerms(partial[std::size_t(i)], level(i + 1), q, &a, 1);
        partial[std::size_t(i) + 1] = level(i + 1);
        decided = i + 1;
    }
}

bool MaskBlockWalker::tallyDecided(const SumBounds& bounds, const LaneGroup& group, int* correct)
{
    const int classes = sets_.classes();
    // Filled where it is read: this runs for every mask and group of query objects.
    std::vector<double>& err = err_;
    err[0] = 0.0;
    // The error bound depends on the mask as well as the class size, so it is refilled each time.
    for (int c = 1; c <= classes; ++c)
        err[std::size_t(c)] = bounds.classError(sets_.classSize(c));
    return lanes_.tallyBounded(sums_.data(), (std::size_t(slots_) + 1) * kLanes, classes, slots_, group.labels,
                               group.valid, err.data(), bounds.exact, correct, unsure_.data());
}

void MaskBlockWalker::tallyBounded(const SumBounds& bounds, const double* d, const LaneGroup& group, int* correct)
{
    // settle() reads the unsure_ that tallyDecided has just written, so nothing may come between
    // the two. d must already include the tail attributes.
    if (tallyDecided(bounds, group, correct))
        openLanes_.settle(d, kLanes, group, slots_, K_, unsure_.data(), correct);
}

bool MaskBlockWalker::finishMade(unsigned v, const double* in, double* out, int a, const double* q,
                                 const LaneGroup& group)
{
    // On false the caller has to make the level itself with addTerms.
    if (!madeScan_ || !bounds_[v].usable)
        return false;
    const std::size_t stride = std::size_t(sets_.stride());
    const double* r = columns_ + std::size_t(a) * stride;
    const double* qa = q + std::size_t(a) * std::size_t(sets_.laneStride());
    std::vector<const double*>& tailR = tailR_;
    std::vector<const double*>& tailQ = tailQ_;
    for (int s = 0; s < tailCount_; ++s)
        tailQ[std::size_t(s)] = q + std::size_t(tail_[std::size_t(s)]) * std::size_t(sets_.laneStride());
    for (int c = 1; c <= sets_.classes(); ++c) {
        const std::size_t start = std::size_t(sets_.classStart(c));
        for (int s = 0; s < tailCount_; ++s)
            tailR[std::size_t(s)] = columns_ + std::size_t(tail_[std::size_t(s)]) * stride + start;
        const TermRows rows{in + start * kLanes, out + start * kLanes, r + start, 1, qa,
                            tailR.data(), tailQ.data(), tailCount_};
        // One slot is in use here, so a class takes 2 * kLanes entries and its sum goes to slot 1:
        // class 3 starts at 7 * kLanes.
        bounded_.termsKSmallestTotal(rows, sets_.classSize(c), K_, sums_.data() + std::size_t(c) * 2 * kLanes + kLanes);
    }
    int* correct = correct_.data() + std::size_t(v) * 2;
    if (tallyDecided(bounds_[v], group, correct)) {
        // The open lanes' scans read whole distances; out holds them without the tail.
        const double* d = out;
        // The tail goes into the spare last level because out must stay without it for deeper
        // masks. A list walk has no tail, so it uses out directly.
        if (tailCount_ > 0) {
            addTerms(out, level(bits_ + 1), q, tail_.data(), tailCount_);
            d = level(bits_ + 1);
        }
        openLanes_.settle(d, kLanes, group, slots_, K_, unsure_.data(), correct);
    }
    return true;
}

void MaskBlockWalker::finish(unsigned v, const double* d, const double* q, const LaneGroup& group)
{
    if (tailCount_ > 0) {
        double* finished = level(bits_ + 1);
        addTerms(d, finished, q, tail_.data(), tailCount_);
        d = finished;
    }
    // Comes before any look at bounds_, which is not filled for a decided block. One refused group
    // is enough to leave the mask open for the whole block.
    if (decider_) {
        if (!decider_->tally(d, group, slots_, correct_.data() + std::size_t(v) * (std::size_t(slots_) + 1)))
            bad_[v] = 1;
        return;
    }
    if (bounds_[v].usable) {
        finishBounded(bounds_[v], d, group, correct_.data() + std::size_t(v) * (std::size_t(slots_) + 1));
        return;
    }
    // Every K takes only the bounded sums: the caller evaluates what they cannot take.
    if (K_ == 0) {
        bad_[v] = 1;
        return;
    }
    // Class c's sum at K = 1 of the every-K layout: [(2c + 1) * kLanes + l].
    constexpr std::size_t laneClass = 2 * kLanes;
    double* const sums = sums_.data();
    const int classes = sets_.classes();
    for (int c = 1; c <= classes; ++c)
        select_.lanesKSmallestSum(d + std::size_t(sets_.classStart(c)) * kLanes, kLanes, sets_.classSize(c), K_,
                                  sums + std::size_t(c) * laneClass + kLanes);
    // One class sum that is not finite in a valid lane gives the mask up, and this group adds
    // nothing to its count.
    if (!lanes_.sumsFinite(sums, laneClass, classes, 1, group.valid)) {
        bad_[v] = 1;
        return;
    }
    alignas(64) std::int64_t tally[2 * kLanes] = {};
    lanes_.tally(sums, laneClass, classes, 1, group.labels, tally);
    int correct = 0;
    for (int l = 0; l < kLanes; ++l)
        correct += int(tally[kLanes + l]);
    correct_[std::size_t(v) * 2 + 1] += correct;
}

void MaskBlockWalker::finishBounded(const SumBounds& bounds, const double* d, const LaneGroup& group, int* correct)
{
    const std::size_t laneClass = (std::size_t(slots_) + 1) * kLanes;
    for (int c = 1; c <= sets_.classes(); ++c) {
        // References are laid out class by class, so a class is one contiguous run of rows.
        const double* dc = d + std::size_t(sets_.classStart(c)) * kLanes;
        double* sc = sums_.data() + std::size_t(c) * laneClass;
        if (K_ > 0)
            bounded_.lanesKSmallestTotal(dc, kLanes, sets_.classSize(c), K_, sc + kLanes);
        else
            bounded_.lanesSortedSums(dc, kLanes, sets_.classSize(c), slots_, sc, bitonic_.data());
    }
    tallyBounded(bounds, d, group, correct);
}

void MaskBlockWalker::addTerms(const double* in, double* out, const double* q, const int* attrs, int n) const
{
    lanes_.addTerms(in, out, sets_.refs(), columns_, 1, std::size_t(sets_.stride()), q,
                    std::size_t(sets_.laneStride()), attrs, n);
}

} // namespace brevold
