#include "fastevaluator.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace brevold {
namespace {

bool hasNaN(const double* row, int n)
{
    bool nan = false;
    for (int j = 0; j < n; ++j)
        nan |= row[j] != row[j];
    return nan;
}

} // namespace

FastEvaluator::FastEvaluator(const Workspace& ws, DistanceFn dist)
    : FastEvaluator(std::make_shared<const ReferenceLayout>(ws, dist))
{
}

FastEvaluator::FastEvaluator(std::shared_ptr<const ReferenceLayout> layout)
    : layout_(std::move(layout)), isa_(simd::active()), select_(&selectionKernels(isa_)),
      lanes_(&laneKernels(isa_))
{
    const ReferenceLayout& sets = *layout_;
    if (sets.vectorMeasure()) {
        kernel_ = distanceKernelFor(isa_);
        laneDistances_ = allocateAligned(std::size_t(std::max(sets.refs(), 1)) * std::size_t(sets.laneStride()), false);
        nanQuery_.assign(std::size_t(sets.laneStride()), 0);
    }
    attrs_.reserve(kMaxAttrs);
    kStride_ = sets.largestClass() + 2;
    scratch_.assign(std::size_t(std::max(sets.refs(), 1)) + 1, 0.0);
    // A fixed K is the every-K tally with K = 1 only; the every-K tables come with the first
    // sweep.
    const std::size_t classRows = std::size_t(sets.classes() + 1);
    sums_.assign(classRows * 2, 0.0);
    best_.assign(2, 0.0);
    predicted_.assign(2, 0);
    correct_.assign(2, 0);
    faults_.assign(2, SumFault::None);
    laneSums_.assign(classRows * 2 * kLanes, 0.0);
    laneCorrect_.assign(2 * kLanes, 0);
}

void FastEvaluator::makeEveryKTables()
{
    const ReferenceLayout& sets = *layout_;
    if (!laneSorted_.empty())
        return;
    sums_.assign(std::size_t(sets.classes() + 1) * std::size_t(kStride_), 0.0);
    best_.assign(std::size_t(kStride_), 0.0);
    predicted_.assign(std::size_t(kStride_), 0);
    correct_.assign(std::size_t(kStride_), 0);
    faults_.assign(std::size_t(kStride_), SumFault::None);
    laneSums_.assign(std::size_t(sets.classes() + 1) * std::size_t(kStride_) * kLanes, 0.0);
    laneSorted_.assign(std::size_t(kStride_) * kLanes, 0.0);
    laneCorrect_.assign(std::size_t(kStride_) * kLanes, 0);
}

void FastEvaluator::selectAttributes(const std::string& mask)
{
    const ReferenceLayout& sets = *layout_;
    attrs_.clear();
    const int last = std::min({sets.workspace().FAttrCount, int(mask.size()), kMaxAttrs});
    for (int a = 0; a < last; ++a)
        if (mask[std::size_t(a)] == '1')
            attrs_.push_back(a);
}

void FastEvaluator::computeDistances(int first, int count, const std::string& mask)
{
    const ReferenceLayout& sets = *layout_;
    // Every row is written before it is read.
    if (!distances_)
        distances_ = allocateAligned(std::size_t(kRowBlock) * std::size_t(sets.stride()), false);
    double* out = distances_.get();
    const Workspace& ws = sets.workspace();
    if (sets.vectorMeasure()) {
        kernel_(sets.measure(), ws.FQueryData.row(first + 1), kMaxAttrs, count, sets.columns(), sets.stride(),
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

const double* FastEvaluator::queryRow(int u, const std::string& mask)
{
    computeDistances(u, 1, mask);
    return distances_.get();
}

void FastEvaluator::throwIfBadLabels() const
{
    if (!layout_->labelError().empty())
        throw std::out_of_range(layout_->labelError());
}

template <typename PerRow>
void FastEvaluator::forEachQueryRow(const std::string& mask, PerRow perRow)
{
    const ReferenceLayout& sets = *layout_;
    for (int first = 0; first < sets.queries(); first += kRowBlock) {
        const int count = std::min(kRowBlock, sets.queries() - first);
        computeDistances(first, count, mask);
        for (int u = 0; u < count; ++u) {
            const double* row = distances_.get() + std::size_t(u) * std::size_t(sets.stride());
            perRow(first + u, row, hasNaN(row, sets.refs()));
        }
    }
}

int FastEvaluator::checkedPrediction(const double* sum) const
{
    const ReferenceLayout& sets = *layout_;
    CheckClassSums(sum, sets.classes());
    int predicted = 1;
    for (int c = 2; c <= sets.classes(); ++c)
        if (sum[std::size_t(c)] < sum[std::size_t(predicted)])
            predicted = c;
    return predicted;
}

double FastEvaluator::evaluate(int K, const std::string& mask)
{
    const ReferenceLayout& sets = *layout_;
    throwIfBadLabels();
    if (K < 1)
        K = 1;
    selectAttributes(mask);
    if (sets.vectorMeasure() && K <= kLaneKLimit)
        return evaluateLanes(K, mask);
    std::array<double, kMaxClasses + 1> sum{};
    int correct = 0;
    forEachQueryRow(mask, [&](int u, const double* row, bool nan) {
        for (int c = 1; c <= sets.classes(); ++c) {
            const double* d = classDistances(row, c);
            sum[std::size_t(c)] = nan ? ScanKSmallestSum(d, classSize(c), K, scratch_.data())
                                      : select_->kSmallestSum(d, classSize(c), K, scratch_.data());
        }
        if (checkedPrediction(sum.data()) == sets.queryLabel(u))
            ++correct;
    });
    return sets.queries() > 0 ? double(correct) / double(sets.queries()) : 0.0;
}

void FastEvaluator::tallyEveryK(const double* s, std::size_t cs, std::size_t ks, int kcap, int label)
{
    const ReferenceLayout& sets = *layout_;
    // Predict for every K at once; the lowest class wins a tie, as in the reference.
    bool finite = true;
    if (sets.classes() >= 1) {
        const double* s1 = s + cs;
        for (int K = 1; K <= kcap; ++K) {
            const double x = s1[std::size_t(K) * ks];
            best_[std::size_t(K)] = x;
            predicted_[std::size_t(K)] = 1;
            finite &= std::fabs(x) <= DBL_MAX;
        }
    } else {
        std::fill_n(predicted_.begin(), kcap + 1, 1);
    }
    for (int c = 2; c <= sets.classes(); ++c) {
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
        std::array<double, kMaxClasses + 1> atK{};
        for (int K = 1; K <= kcap; ++K) {
            if (faults_[std::size_t(K)] != SumFault::None)
                continue;
            for (int c = 1; c <= sets.classes(); ++c)
                atK[std::size_t(c)] = s[std::size_t(c) * cs + std::size_t(K) * ks];
            faults_[std::size_t(K)] = FindSumFault(atK.data(), sets.classes());
        }
    }
    for (int K = 1; K <= kcap; ++K)
        correct_[std::size_t(K)] += predicted_[std::size_t(K)] == label;
}

EveryKOutcome FastEvaluator::sweepEveryK(const std::string& mask, int maxK, double* acc)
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
        forEachQueryRow(mask, [&](int u, const double* row, bool nan) {
            for (int c = 1; c <= sets.classes(); ++c) {
                const double* d = classDistances(row, c);
                double* sums = sums_.data() + std::size_t(c) * ks;
                if (!nan) {
                    select_->everyKSums(d, classSize(c), kcap, sums, scratch_.data());
                } else {
                    for (int K = 1; K <= kcap; ++K)
                        sums[K] = ScanKSmallestSum(d, classSize(c), K, scratch_.data());
                }
            }
            tallyEveryK(sums_.data(), ks, 1, kcap, sets.queryLabel(u));
        });
    }

    EveryKOutcome outcome{maxK, SumFault::None};
    for (int K = 1; K <= maxK; ++K) {
        const int k = std::min(K, kcap);
        if (faults_[std::size_t(k)] != SumFault::None) {
            outcome = {K - 1, faults_[std::size_t(k)]};
            break;
        }
        acc[K - 1] = sets.queries() > 0 ? double(correct_[std::size_t(k)]) / double(sets.queries()) : 0.0;
    }
    return outcome;
}

void FastEvaluator::evaluateEveryK(const std::string& mask, int maxK, double* acc)
{
    const EveryKOutcome outcome = sweepEveryK(mask, maxK, acc);
    if (outcome.fault != SumFault::None)
        ThrowSumFault(outcome.fault);
}

} // namespace brevold

namespace brevold {

int FastEvaluator::BlockBits(int n, int refs, int queries)
{
    constexpr double kPairsPerBlock = 1.5e8;
    constexpr int kMostBits = 13;
    const double pairs = double(std::max(refs, 1)) * double(std::max(queries, 1));
    int bits = 0;
    while (bits < std::min(n, kMostBits) && double(std::int64_t(2) << bits) * pairs <= kPairsPerBlock)
        ++bits;
    return bits;
}

bool FastEvaluator::evaluateBlock(int K, const std::string& mask, int first, int bits, double* acc, bool* done,
                                  const std::atomic<bool>* stop)
{
    const ReferenceLayout& sets = *layout_;
    throwIfBadLabels();
    if (bits < 0 || bits > kMaxBlockBits)
        throw std::invalid_argument("evaluateBlock: bits out of range");
    const int count = 1 << bits;
    std::fill_n(done, count, false);
    K = std::max(K, 1);
    const int attrs = std::min({sets.workspace().FAttrCount, kMaxAttrs});
    if (!sets.vectorMeasure() || K > kLaneKLimit || sets.classes() < 1 || first < 0 || first + bits > attrs)
        return true;

    // The attributes every mask of the block selects before the free ones, and after them.
    std::array<int, kMaxAttrs> lead{}, tail{};
    int leadCount = 0, tailCount = 0;
    bool fixedRisk = false;
    for (int a = 0; a < attrs; ++a) {
        if (a >= first && a < first + bits)
            continue;
        if (a >= int(mask.size()) || mask[std::size_t(a)] != '1')
            continue;
        (a < first ? lead[std::size_t(leadCount++)] : tail[std::size_t(tailCount++)]) = a;
        fixedRisk |= sets.nanRisk(a);
    }
    // NaN distances take evaluate's scan: masks that may meet them are left to it.
    if (fixedRisk)
        return true;
    unsigned freeRisk = 0;
    for (int i = 0; i < bits; ++i)
        if (sets.nanRisk(first + i))
            freeRisk |= 1u << i;

    if (sets.queries() == 0) {
        std::fill_n(acc, count, 0.0);
        for (int v = 0; v < count; ++v)
            done[v] = (unsigned(v) & freeRisk) == 0;
        return true;
    }

    const std::size_t level = std::size_t(std::max(sets.refs(), 1)) * kLanes;
    const std::size_t levels = std::size_t(bits) + 2; // depths 0..bits, and the finished distances
    if (blockLevelCount_ < levels) {
        blockLevels_ = allocateAligned(levels * level, false);
        blockLevelCount_ = levels;
    }
    blockCorrect_.assign(std::size_t(count), 0);
    blockBad_.assign(std::size_t(count), 0);

    const bool city = sets.measure() == Measure::City;
    const std::size_t rstride = std::size_t(sets.attrStride());
    const std::size_t qstride = std::size_t(sets.laneStride());
    constexpr std::size_t laneClass = 2 * kLanes;
    double* const sums = laneSums_.data();
    double* const finished = blockLevels_.get() + std::size_t(bits + 1) * level;

    for (int g = 0; g < sets.queries(); g += kLanes) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            std::fill_n(done, count, false);
            return false;
        }
        const double* q = sets.queryColumns() + std::size_t(g);
        const int lanes = std::min(kLanes, sets.queries() - g);
        std::int64_t valid[kLanes], labels[kLanes];
        for (int l = 0; l < kLanes; ++l) {
            valid[l] = l < lanes ? -1 : 0;
            labels[l] = l < lanes ? sets.queryLabel(g + l) : -1;
        }

        // One mask's distances are ready: its class sums, then its correct predictions.
        auto finish = [&](int v, const double* d) {
            if (tailCount > 0) {
                lanes_->addTerms(city, d, finished, sets.refs(), sets.refRows(), rstride, q, qstride, tail.data(),
                                 tailCount);
                d = finished;
            }
            for (int c = 1; c <= sets.classes(); ++c)
                select_->lanesKSmallestSum(d + std::size_t(sets.classStart(c)) * kLanes, kLanes, classSize(c), K,
                                  sums + std::size_t(c) * laneClass + kLanes);
            if (!lanes_->sumsFinite(sums, laneClass, sets.classes(), 1, valid)) {
                blockBad_[std::size_t(v)] = 1;
                return;
            }
            std::int64_t tally[2 * kLanes] = {};
            lanes_->tally(sums, laneClass, sets.classes(), 1, labels, tally);
            int correct = 0;
            for (int l = 0; l < kLanes; ++l)
                correct += int(tally[kLanes + l]);
            blockCorrect_[std::size_t(v)] += correct;
        };
        // Depth i decides free attribute first + i: left out, the partial sums go down as they
        // are; selected, its term is added into depth i + 1's matrix.
        auto walk = [&](auto& self, int i, int v, const double* partial) -> void {
            if (i == bits)
                return finish(v, partial);
            self(self, i + 1, v, partial);
            if (freeRisk & (1u << i))
                return;
            double* next = blockLevels_.get() + std::size_t(i + 1) * level;
            const int a = first + i;
            lanes_->addTerms(city, partial, next, sets.refs(), sets.refRows(), rstride, q, qstride, &a, 1);
            self(self, i + 1, v | (1 << i), next);
        };
        double* root = blockLevels_.get();
        lanes_->addTerms(city, nullptr, root, sets.refs(), sets.refRows(), rstride, q, qstride, lead.data(), leadCount);
        walk(walk, 0, 0, root);
    }
    for (int v = 0; v < count; ++v) {
        done[v] = (unsigned(v) & freeRisk) == 0 && !blockBad_[std::size_t(v)];
        acc[v] = double(blockCorrect_[std::size_t(v)]) / double(sets.queries());
    }
    return true;
}

} // namespace brevold
