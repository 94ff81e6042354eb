/*
 * Scores attribute masks by the share of query objects that get their own label, each object going
 * to the class with the smallest sum of its K smallest distances. A single mask is first turned
 * into a list of selected attributes; vector measures with a K in range then go through the lane
 * code, and the rest through blocks of distance rows. Blocks of masks go to the block walker
 * first, and the masks it leaves unmarked are evaluated one by one through the single-mask path.
 * Distances, tallies, selected attributes and block flags are members reused between calls, so one
 * object serves one call at a time.
 */
#include "evaluatorcore.h"

#include "classifier/evaluator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace brevold {
namespace {

// About one core's rate of a block's work on AVX2, masks times reference-query pairs.
constexpr double kBlockPairsPerSecond = 2.5e9;

// Only a NaN differs from itself. The flag is gathered without an early exit, which keeps the loop
// simple to vectorise, but the test means nothing if compiled with options that assume there are
// no NaNs.
bool hasNaN(const double* row, int n)
{
    bool nan = false;
    for (int j = 0; j < n; ++j)
        nan |= row[j] != row[j];
    return nan;
}

} // namespace

EvaluatorCore::EvaluatorCore(const Workspace& ws, Measure measure)
    : EvaluatorCore(std::make_shared<const ReferenceLayout>(ws, measure))
{
}

EvaluatorCore::EvaluatorCore(const Workspace& ws, DistanceFn dist)
    : EvaluatorCore(std::make_shared<const ReferenceLayout>(ws, dist))
{
}

// Members are initialised in the order the class declares them, so layout_ and the kernel pointers
// must come before blockWalker_ and openLanes_, which are built from them. openLanes_ keeps
// references, not copies, so the layout has to live as long as this object.
EvaluatorCore::EvaluatorCore(std::shared_ptr<const ReferenceLayout> layout)
    : layout_(std::move(layout)), isa_(simd::active()), select_(&selectionKernels(isa_)),
      lanes_(&laneKernels(isa_, kernelMeasure(layout_->measure()))),
      bounded_(&boundedKernels(isa_)), blockPairs_(kLongestBlockSeconds * kBlockPairsPerSecond),
      blockWalker_(*layout_, *select_, *lanes_, *bounded_), openLanes_(*layout_, *select_)
{
    const ReferenceLayout& sets = *layout_;
    if (sets.vectorMeasure()) {
        kernel_ = distanceKernelFor(isa_, sets.measure());
        // About 16 MiB of distances at a time: whole lane groups, all of them where they fit.
        constexpr double kTileDistances = double(1 << 21);
        // At least 1, so that the division below and the allocation stay valid with no reference
        // objects.
        const int refs = std::max(sets.refs(), 1);
        tileCount_ = sets.queries();
        tileStride_ = sets.laneStride();
        // The limit is 2097152 distances. With 1000 references and a lane stride of 4096 the full
        // matrix would need 4096000, so a tile takes 2097 query objects rounded down to whole lane
        // groups. However many references there are, a tile keeps at least one group.
        if (double(refs) * double(tileStride_) > kTileDistances) {
            tileCount_ = std::max(kLanes, int(kTileDistances / double(refs)) / kLanes * kLanes);
            tileStride_ = paddedStride(tileCount_);
            tileQueries_ = allocateAligned(std::size_t(sets.attrs()) * std::size_t(tileStride_), true);
        }
        laneDistances_ = allocateAligned(std::size_t(refs) * std::size_t(tileStride_), false);
        nanQuery_.assign(std::size_t(sets.laneStride()), 0);
    }
    attrs_.reserve(std::size_t(sets.workspace().capacity().attrs));
    // Tables are indexed by K itself, so slot 0 stays idle. Even when the largest class is 0, the
    // K cap is 1 and index 1 still fits the stride of 2.
    kStride_ = sets.largestClass() + 2;
    classValues_.assign(std::size_t(sets.classes()) + 1, 0.0);
    classErrors_.assign(std::size_t(sets.classes()) + 1, 0.0);
    scratch_.assign(std::size_t(std::max(sets.refs(), 1)) + 1, 0.0);

    // A fixed K is the every-K tally with K = 1 only; the every-K tables come with the first
    // sweep.
    const std::size_t classRows = std::size_t(sets.classes() + 1);
    // Classes and K both count from 1, hence the extra class row and two slots for a single K.
    sums_.assign(classRows * 2, 0.0);
    best_.assign(2, 0.0);
    predicted_.assign(2, 0);
    correct_.assign(2, 0);
    faults_.assign(2, SumFault::None);
    laneSums_.assign(classRows * 2 * kLanes, 0.0);
    laneCorrect_.assign(2 * kLanes, 0);
}

// Swaps the two-slot tables for ones with kStride_ slots. A non-empty laneSorted_ marks this as
// done, so later sweeps return at once; kStride_ is at least 2, so fixed-K evaluations still fit
// afterwards.
void EvaluatorCore::makeEveryKTables()
{
    if (!laneSorted_.empty())
        return;
    const std::size_t classRows = std::size_t(layout_->classes() + 1);
    sums_.assign(classRows * std::size_t(kStride_), 0.0);
    best_.assign(std::size_t(kStride_), 0.0);
    predicted_.assign(std::size_t(kStride_), 0);
    correct_.assign(std::size_t(kStride_), 0);
    faults_.assign(std::size_t(kStride_), SumFault::None);
    laneSums_.assign(classRows * std::size_t(kStride_) * kLanes, 0.0);
    laneSorted_.assign(std::size_t(kStride_) * kLanes, 0.0);
    laneBitonic_.assign(std::size_t(sortedRows(layout_->largestClass())) * kLanes, 0.0);
    laneCorrect_.assign(std::size_t(kStride_) * kLanes, 0);
}

// Fills attrs_ in ascending order, as the distance kernel requires. Characters past the last
// attribute are ignored and a short mask leaves the rest unselected: with 4 attributes, "0110"
// gives 1 and 2, and "01" gives only 1.
void EvaluatorCore::selectAttributes(const std::string& mask)
{
    attrs_.clear();
    const int last = std::min(layout_->attrs(), int(mask.size()));
    for (int a = 0; a < last; ++a)
        if (mask[std::size_t(a)] == '1')
            attrs_.push_back(a);
}

// Writes the distances of query objects first to first + count - 1 into distances_, one row each.
// The buffer holds kRowBlock rows, so count must not exceed that. The kernel reads attrs_ and not
// the mask, so selectAttributes must have run for the same mask; the plain loop passes the mask
// itself to the distance function.
void EvaluatorCore::computeDistances(int first, int count, const std::string& mask)
{
    const ReferenceLayout& sets = *layout_;
    // Every row is written before it is read.
    if (!distances_)
        distances_ = allocateAligned(std::size_t(kRowBlock) * std::size_t(sets.stride()), false);
    double* out = distances_.get();
    const Workspace& ws = sets.workspace();
    if (sets.vectorMeasure()) {
        // Query objects count from 0 here but workspace rows from 1, hence first + 1.
        kernel_(ws.FQueryData.row(first + 1), ws.FQueryData.stride(), count, sets.columns(), sets.stride(),
                sets.refs(), attrs_.data(), int(attrs_.size()), out);
        return;
    }
    const DistanceFn dist = sets.distance();
    const int refs = sets.refs();
    for (int u = 0; u < count; ++u) {
        const double* q = ws.FQueryData.row(first + 1 + u);
        double* row = out + std::size_t(u) * std::size_t(sets.stride());
        for (int pos = 0; pos < refs; ++pos)
            row[pos] = dist(ws.FAttrCount, q, ws.FRefData.row(sets.referenceAt(pos)), mask);
    }
}

// The pointer leads into distances_, so the next distance computation overwrites the row. For a
// vector measure the attributes are those already in attrs_.
const double* EvaluatorCore::queryRow(int u, const std::string& mask)
{
    computeDistances(u, 1, mask);
    return distances_.get();
}

void EvaluatorCore::throwIfBadLabels() const
{
    if (!layout_->labelError().empty())
        throw std::out_of_range(layout_->labelError());
}

// Calls perRow in ascending query order, which callers rely on to find the first fault. The
// callback cannot end the loop, and its row is valid only during the call, since the next block
// reuses the buffer.
template <typename PerRow>
void EvaluatorCore::forEachQueryRow(const std::string& mask, PerRow perRow)
{
    const ReferenceLayout& sets = *layout_;
    const int queries = sets.queries();
    for (int first = 0; first < queries; first += kRowBlock) {
        const int count = std::min(kRowBlock, queries - first);
        computeDistances(first, count, mask);
        for (int u = 0; u < count; ++u) {
            const double* row = distances_.get() + std::size_t(u) * std::size_t(sets.stride());
            perRow(first + u, row, hasNaN(row, sets.refs()));
        }
    }
}

// The strict comparison keeps the lowest class on a tie: sums 3, 2, 2 for classes 1 to 3 give
// class 2. Sums must have passed findSumFault first, because a NaN in class 1 would never be
// displaced. With no classes the answer is 1.
int EvaluatorCore::prediction(const double* sum) const
{
    const int classes = layout_->classes();
    int predicted = 1;
    for (int c = 2; c <= classes; ++c)
        if (sum[std::size_t(c)] < sum[std::size_t(predicted)])
            predicted = c;
    return predicted;
}

double EvaluatorCore::evaluate(int K, const std::string& mask)
{
    SumFault fault = SumFault::None;
    const double acc = evaluateOrFault(K, mask, fault);
    if (fault != SumFault::None)
        throwSumFault(fault);
    return acc;
}

// Reports non-finite sums through fault and returns 0.0, where evaluate throws. A K below 1 counts
// as 1, and a K above kLaneKLimit takes the row path even for a vector measure.
double EvaluatorCore::evaluateOrFault(int K, const std::string& mask, SumFault& fault)
{
    const ReferenceLayout& sets = *layout_;
    throwIfBadLabels();
    fault = SumFault::None;
    if (K < 1)
        K = 1;
    selectAttributes(mask);
    if (sets.vectorMeasure() && K <= kLaneKLimit)
        return evaluateLanes(K, mask, fault);
    double* sum = classValues_.data();
    const int classes = sets.classes();
    int correct = 0;
    forEachQueryRow(mask, [&](int u, const double* row, bool nan) {
        // The literal evaluation stops at the first query object whose sums are not finite.
        if (fault != SumFault::None)
            return;
        for (int c = 1; c <= classes; ++c) {
            const double* d = classDistances(row, c);
            // A row holding a NaN goes through the plain scan; sweepEveryK makes the same choice,
            // so both treat such rows alike.
            sum[c] = nan ? scanKSmallestSum(d, classSize(c), K, scratch_.data())
                                      : select_->kSmallestSum(d, classSize(c), K, scratch_.data());
        }
        fault = findSumFault(sum, classes);
        if (fault == SumFault::None && prediction(sum) == sets.queryLabel(u))
            ++correct;
    });
    if (fault != SumFault::None)
        return 0.0;
    return sets.queries() > 0 ? double(correct) / double(sets.queries()) : 0.0;
}

// Adds one query object to the tallies of K = 1..kcap. The sum of class c at K is s[c * cs + K *
// ks], so the caller picks the layout: with cs = 5 and ks = 1, class 2 at K = 3 is s[13].
void EvaluatorCore::tallyEveryK(const double* s, std::size_t cs, std::size_t ks, int kcap, int label)
{
    const int classes = layout_->classes();
    // Predict for every K at once; the lowest class wins a tie, as in the literal evaluation.
    bool finite = true;
    if (classes >= 1) {
        const double* s1 = s + cs;
        for (int K = 1; K <= kcap; ++K) {
            const double x = s1[std::size_t(K) * ks];
            best_[std::size_t(K)] = x;
            predicted_[std::size_t(K)] = 1;
            // False for a NaN as well as for either infinity. Gathering it in one flag keeps
            // branches out of the loop and leaves the costly search for the faulty K to the rare
            // case.
            finite &= std::fabs(x) <= DBL_MAX;
        }
    } else {
        std::fill_n(predicted_.begin(), kcap + 1, 1);
    }
    for (int c = 2; c <= classes; ++c) {
        const double* sc = s + std::size_t(c) * cs;
        for (int K = 1; K <= kcap; ++K) {
            const double x = sc[std::size_t(K) * ks];
            const bool smaller = x < best_[std::size_t(K)];
            best_[std::size_t(K)] = smaller ? x : best_[std::size_t(K)];
            predicted_[std::size_t(K)] = smaller ? c : predicted_[std::size_t(K)];
            finite &= std::fabs(x) <= DBL_MAX;
        }
    }
    if (!finite) {
        double* atK = classValues_.data();
        for (int K = 1; K <= kcap; ++K) {
            // Keeps the fault of the earliest query object for this K, the one at which a fixed-K
            // evaluation would have stopped.
            if (faults_[std::size_t(K)] != SumFault::None)
                continue;
            for (int c = 1; c <= classes; ++c)
                atK[c] = s[std::size_t(c) * cs + std::size_t(K) * ks];
            faults_[std::size_t(K)] = findSumFault(atK, classes);
        }
    }
    // Counting goes on for a K that already has a fault; sweepEveryK stops at the first such K and
    // never reads its count.
    for (int K = 1; K <= kcap; ++K)
        correct_[std::size_t(K)] += predicted_[std::size_t(K)] == label;
}

// Writes acc[K - 1] for K = 1..maxK up to the first K with a fault. With maxK = 10 and a fault at
// K = 4, the outcome is 3 with that fault, and only acc[0] to acc[2] are written.
EveryKOutcome EvaluatorCore::sweepEveryK(const std::string& mask, int maxK, double* acc)
{
    const ReferenceLayout& sets = *layout_;
    throwIfBadLabels();
    if (maxK < 1)
        return {};
    // Past the largest class every list holds all its class, so every K above gives the same.
    const int kcap = std::max(1, std::min(maxK, sets.largestClass()));
    makeEveryKTables();
    selectAttributes(mask);
    const std::size_t ks = std::size_t(kStride_);

    if (sets.vectorMeasure()) {
        sweepLanes(kcap, mask);
    } else {
        std::fill_n(correct_.begin(), kcap + 1, 0);
        std::fill_n(faults_.begin(), kcap + 1, SumFault::None);
        const int classes = sets.classes();
        forEachQueryRow(mask, [&](int u, const double* row, bool nan) {
            for (int c = 1; c <= classes; ++c) {
                const double* d = classDistances(row, c);
                double* sums = sums_.data() + std::size_t(c) * ks;
                if (!nan) {
                    select_->everyKSums(d, classSize(c), kcap, sums, scratch_.data());
                } else {
                    for (int K = 1; K <= kcap; ++K)
                        sums[K] = scanKSmallestSum(d, classSize(c), K, scratch_.data());
                }
            }
            tallyEveryK(sums_.data(), ks, 1, kcap, sets.queryLabel(u));
        });
    }

    EveryKOutcome outcome{maxK, SumFault::None};
    for (int K = 1; K <= maxK; ++K) {
        // With maxK = 10 and a largest class of 6, K = 7 to 10 all read slot 6.
        const int k = std::min(K, kcap);
        if (faults_[std::size_t(k)] != SumFault::None) {
            outcome = {K - 1, faults_[std::size_t(k)]};
            break;
        }
        acc[K - 1] = sets.queries() > 0 ? double(correct_[std::size_t(k)]) / double(sets.queries()) : 0.0;
    }
    return outcome;
}

// When this throws, acc already holds the accuracies of each K below the faulty one.
void EvaluatorCore::evaluateEveryK(const std::string& mask, int maxK, double* acc)
{
    const EveryKOutcome outcome = sweepEveryK(mask, maxK, acc);
    if (outcome.fault != SumFault::None)
        throwSumFault(outcome.fault);
}

void EvaluatorCore::setBlockWork(double seconds)
{
    blockPairs_ = blockPairsFor(seconds);
}

int EvaluatorCore::blockBits(int n, int K) const
{
    // Masks the walk cannot take are evaluated one at a time, each as its own block.
    if (!layout_->vectorMeasure() || std::max(K, 1) > kLaneKLimit)
        return 0;
    return walkBits(*layout_, n, blockPairs_);
}

// Converts a time into masks times pairs, the unit walkBits compares with: 0.01 seconds gives
// 25000000, if the longest block allows it.
double EvaluatorCore::blockPairsFor(double seconds)
{
    return std::clamp(seconds, 0.0, kLongestBlockSeconds) * kBlockPairsPerSecond;
}

int EvaluatorCore::walkBits(const ReferenceLayout& sets, int n, double blockPairs)
{
    // Every attribute past a block is added to each of its masks on its own, and keeps the
    // last depth from adding and scanning in one pass: a block reaches as far towards the last
    // attribute as its work and memory allow, whatever the free attributes before it.
    const double pairs = double(std::max(sets.refs(), 1)) * double(std::max(sets.queries(), 1));
    int bits = 0;
    // Tests the work of one more bit before taking it. With 1000 references, 100 query objects and
    // a limit of 25000000, 250 masks fit, so bits stops at 7 (128 masks) unless n or kMaxBits is
    // lower. Zero bits is accepted even if one mask exceeds the limit.
    while (bits < std::min(n, MaskBlockWalker::kMaxBits) && double(std::int64_t(2) << bits) * pairs <= blockPairs)
        ++bits;
    return bits;
}

int EvaluatorCore::sweepWalkBits(const ReferenceLayout& sets, int n, int kcap, double blockPairs)
{
    // A mask of the block holds an answer per K.
    constexpr std::int64_t kMostAnswers = std::int64_t(1) << 20;
    // Two bits fewer means a quarter of the masks a fixed-K block would take. The answer limit
    // then cuts further: at kcap = 100, 13 bits make 819200 answers and fit, while 14 bits make
    // 1638400 and do not.
    int bits = std::max(0, walkBits(sets, n, blockPairs) - 2);
    while (bits > 0 && (std::int64_t(1) << bits) * std::int64_t(kcap) > kMostAnswers)
        --bits;
    return bits;
}

// Checks the arguments, clears the done flags and tells whether the walker can take the block. The
// flags must be cleared even when the answer is false, since finishAlone then relies on them to
// evaluate every mask.
bool EvaluatorCore::blockTakes(const char* what, int first, int bits)
{
    const ReferenceLayout& sets = *layout_;
    throwIfBadLabels();
    if (bits < 0 || bits > MaskBlockWalker::kMaxBits)
        throw std::invalid_argument(std::string(what) + ": bits out of range");
    if (first < 0)
        throw std::invalid_argument(std::string(what) + ": first out of range");
    if (!blockDone_)
        blockDone_.reset(new bool[std::size_t(1) << MaskBlockWalker::kMaxBits]);
    std::fill_n(blockDone_.get(), 1 << bits, false);
    const int attrs = sets.attrs();
    return sets.vectorMeasure() && sets.classes() >= 1 && first + bits <= attrs;
}

// Evaluates the masks not marked done. Bit i of v sets attribute first + i: with first = 3 and
// bits = 2, v = 2 clears attribute 3 and sets attribute 4. Padding a short mask with '0' leaves
// its selection unchanged. A false return means it was stopped, with the remaining results
// unwritten.
template <typename Alone>
bool EvaluatorCore::finishAlone(const std::string& mask, int first, int bits, const std::atomic<bool>* stop,
                                Alone alone)
{
    std::string& m = blockMask_;
    m = mask;
    if (m.size() < std::size_t(first + bits))
        m.resize(std::size_t(first + bits), '0');
    for (int v = 0; v < (1 << bits); ++v) {
        if (blockDone_[std::size_t(v)])
            continue;
        // Relaxed order is enough because the flag only asks for an end and no other data is read
        // on the strength of it.
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        for (int i = 0; i < bits; ++i)
            m[std::size_t(first + i)] = (v >> i) & 1 ? '1' : '0';
        alone(v, m);
    }
    return true;
}

bool EvaluatorCore::evaluateBlock(int K, const std::string& mask, int first, int bits, double* acc,
                                  SumFault* faults, const std::atomic<bool>* stop)
{
    K = std::max(K, 1);
    // blockTakes must stay on the left of the test: it clears the flags, which finishAlone needs
    // even when K is too large for the walker.
    if (blockTakes("evaluateBlock", first, bits) && K <= kLaneKLimit) {
        if (!blockWalker_.evaluate(K, mask, first, bits, acc, blockDone_.get(), stop))
            return false;
    }
    // The walker is given no place to report a fault, so one can reach the caller only from a mask
    // evaluated alone below.
    std::fill_n(faults, 1 << bits, SumFault::None);
    return finishAlone(mask, first, bits, stop,
                       [&](int v, const std::string& m) { acc[v] = evaluateOrFault(K, m, faults[v]); });
}

int EvaluatorCore::sweepBlockBits(int n, int maxK) const
{
    if (!layout_->vectorMeasure())
        return 0;
    // Up to the largest class.
    return sweepWalkBits(*layout_, n, std::max(1, std::min(maxK, layout_->largestClass())), blockPairs_);
}

bool EvaluatorCore::sweepBlock(int maxK, const std::string& mask, int first, int bits, double* acc,
                               EveryKOutcome* outcomes, const std::atomic<bool>* stop)
{
    // Called before the maxK test, so bad arguments throw even when there is nothing to sweep.
    const bool takes = blockTakes("sweepBlock", first, bits);
    const int count = 1 << bits;
    std::fill_n(outcomes, count, EveryKOutcome{std::max(maxK, 0), SumFault::None});
    if (maxK < 1)
        return true;
    if (takes) {
        const ReferenceLayout& sets = *layout_;
        // As in sweepEveryK: past the largest class every K gives the same.
        const int kcap = std::max(1, std::min(maxK, sets.largestClass()));
        blockEveryK_.resize(std::size_t(count) * std::size_t(kcap));
        if (!blockWalker_.evaluateEveryK(kcap, mask, first, bits, blockEveryK_.data(), blockDone_.get(), stop))
            return false;
        // Widens rows of kcap answers to rows of maxK, repeating the last: with kcap = 3 and maxK
        // = 5, acc[14] (v = 2, K = 5) comes from blockEveryK_[8]. Rows of masks not marked done
        // are copied too, so finishAlone must run afterwards to replace them.
        for (int v = 0; v < count; ++v)
            for (int K = 1; K <= maxK; ++K)
                acc[std::size_t(v) * std::size_t(maxK) + std::size_t(K - 1)] =
                    blockEveryK_[std::size_t(v) * std::size_t(kcap) + std::size_t(std::min(K, kcap) - 1)];
    }
    return finishAlone(mask, first, bits, stop, [&](int v, const std::string& m) {
        outcomes[v] = sweepEveryK(m, maxK, acc + std::size_t(v) * std::size_t(maxK));
    });
}

} // namespace brevold
