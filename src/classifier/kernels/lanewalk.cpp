// EvaluatorCore's lane paths: fixed K and every K are one walk over the query objects, kLanes
// at a time, told apart by a small policy.
#include "evaluatorcore.h"

#include <algorithm>
#include <cmath>

namespace brevold {
namespace {

// A policy says which K the walk's slots hold and how a lane group's class sums are made.
// Slot k (from 1) of class c's sums, lane l, is at sums[c * laneClass() + k * kLanes + l].
struct FixedKLanes {
    int K;
    int slots() const { return 1; }
    int kAt(int) const { return K; }
    int fixedK() const { return K; }
    std::size_t laneClass() const { return 2 * kLanes; }
    void classSums(const SelectionKernels& select, const double* d, int dstride, int n, double* sums, double*) const
    {
        select.lanesKSmallestSum(d, dstride, n, K, sums + kLanes);
    }
    void boundedSums(const BoundedKernels& bounded, const double* d, int dstride, int n, double* sums, double*) const
    {
        bounded.lanesKSmallestTotal(d, dstride, n, K, sums + kLanes);
    }
};

// The classes keep the every-K tables' stride, room for every K up to the largest class,
// whatever kcap is: a stride that follows kcap moves each class's sums with every sweep, and
// some of those places made the selection markedly slower.
struct EveryKLanes {
    int kcap;
    int kStride;
    int slots() const { return kcap; }
    int kAt(int slot) const { return slot; }
    int fixedK() const { return 0; }
    std::size_t laneClass() const { return std::size_t(kStride) * kLanes; }
    void classSums(const SelectionKernels& select, const double* d, int dstride, int n, double* sums,
                   double* sorted) const
    {
        select.lanesEveryKSums(d, dstride, n, kcap, sums, sorted);
    }
    void boundedSums(const BoundedKernels& bounded, const double* d, int dstride, int n, double* sums,
                     double* sorted) const
    {
        bounded.lanesSortedSums(d, dstride, n, kcap, sums, sorted);
    }
};

} // namespace

void EvaluatorCore::computeLaneDistances(int first)
{
    const ReferenceLayout& sets = *layout_;
    const int refs = sets.refs();
    const int count = std::min(tileCount_, sets.queries() - first);
    tileFirst_ = first;
    const double* q = sets.queryColumns() + std::size_t(first);
    if (tileQueries_) {
        // The tile's own columns, whole lane groups, past the last query object as the
        // layout holds them.
        const int width = std::min(tileStride_, sets.laneStride() - first);
        for (int a : attrs_)
            std::copy_n(sets.queryColumns() + std::size_t(a) * std::size_t(sets.laneStride()) + std::size_t(first),
                        width, tileQueries_.get() + std::size_t(a) * std::size_t(tileStride_));
        q = tileQueries_.get();
    }
    if (refs > 0 && count > 0)
        kernel_(sets.refRows(), sets.attrStride(), refs, q, tileStride_, count, attrs_.data(), int(attrs_.size()),
                laneDistances_.get());
    std::fill_n(nanQuery_.begin() + first, count, 0);
    bool risk = false;
    for (int a : attrs_)
        risk |= sets.nanRisk(a);
    if (!risk)
        return;
    for (int pos = 0; pos < refs; ++pos) {
        const double* row = laneDistances_.get() + std::size_t(pos) * std::size_t(tileStride_);
        for (int u = 0; u < count; ++u)
            nanQuery_[std::size_t(first + u)] |= std::isnan(row[u]);
    }
}

template <typename Policy>
void EvaluatorCore::walkLanes(const Policy& policy, const std::string& mask)
{
    const ReferenceLayout& sets = *layout_;
    const int slots = policy.slots();
    const int classes = sets.classes();
    const int queries = sets.queries();
    const int laneStride = tileStride_;
    const std::size_t laneClass = policy.laneClass();
    double* const sums = laneSums_.data();
    std::fill_n(laneCorrect_.begin(), std::size_t(slots + 1) * kLanes, 0);
    std::fill_n(correct_.begin(), slots + 1, 0);
    std::fill_n(faults_.begin(), slots + 1, SumFault::None);
    const SumBounds bounds = sumBounds(sets, attrs_.data(), int(attrs_.size()));
    for (int g = 0; g < queries; g += kLanes) {
        if (g == 0 || g - tileFirst_ == tileCount_)
            computeLaneDistances(g);
        const LaneGroup group = sets.laneGroup(g, nanQuery_.data());
        if (bounds.usable && !group.nan && classes >= 1) {
            tallyBounded(policy, bounds, g, group);
            continue;
        }
        for (int c = 1; c <= classes; ++c)
            policy.classSums(*select_,
                             tileDistances(g) + std::size_t(sets.classStart(c)) * std::size_t(laneStride),
                             laneStride, classSize(c), sums + std::size_t(c) * laneClass, laneSorted_.data());
        if (!group.nan && classes >= 1 && lanes_->sumsFinite(sums, laneClass, classes, slots, group.valid)) {
            lanes_->tally(sums, laneClass, classes, slots, group.labels, laneCorrect_.data());
            continue;
        }
        // NaN distances need the literal evaluation's scan, and sums that are not finite make
        // faults, decided query object by query object in order. Both are rare: such a group goes
        // one query object at a time.
        for (int l = 0; l < group.lanes; ++l) {
            const int u = g + l;
            if (nanQuery_[std::size_t(u)]) {
                const double* row = queryRow(u, mask);
                const std::size_t cs = std::size_t(slots + 1);
                for (int c = 1; c <= classes; ++c)
                    for (int k = 1; k <= slots; ++k)
                        sums_[std::size_t(c) * cs + std::size_t(k)] =
                            scanKSmallestSum(classDistances(row, c), classSize(c), policy.kAt(k), scratch_.data());
                tallyEveryK(sums_.data(), cs, 1, slots, sets.queryLabel(u));
            } else {
                tallyEveryK(sums + std::size_t(l), laneClass, kLanes, slots, sets.queryLabel(u));
            }
        }
    }
    for (int k = 1; k <= slots; ++k)
        for (int l = 0; l < kLanes; ++l)
            correct_[std::size_t(k)] += int(laneCorrect_[std::size_t(k) * kLanes + std::size_t(l)]);
}

template <typename Policy>
void EvaluatorCore::tallyBounded(const Policy& policy, const SumBounds& bounds, int g, const LaneGroup& group)
{
    const ReferenceLayout& sets = *layout_;
    const int slots = policy.slots();
    const int classes = sets.classes();
    const std::size_t laneStride = std::size_t(tileStride_);
    const std::size_t laneClass = policy.laneClass();
    double* const sums = laneSums_.data();
    const double* d = tileDistances(g);
    double* err = classErrors_.data();
    for (int c = 1; c <= classes; ++c) {
        policy.boundedSums(*bounded_, d + std::size_t(sets.classStart(c)) * laneStride, int(laneStride), classSize(c),
                           sums + std::size_t(c) * laneClass, laneBitonic_.data());
        err[c] = bounds.classError(classSize(c));
    }
    unsure_.resize((std::size_t(slots) + 1) * kLanes);
    if (lanes_->tallyBounded(sums, laneClass, classes, slots, group.labels, group.valid, err, bounds.exact,
                             correct_.data(), unsure_.data()))
        openLanes_.settle(d, laneStride, group, slots, policy.fixedK(), unsure_.data(), correct_.data());
}

double EvaluatorCore::evaluateLanes(int K, const std::string& mask, SumFault& fault)
{
    walkLanes(FixedKLanes{K}, mask);
    // The first query object whose sum is not finite decides, as it throws in the literal
    // evaluation.
    fault = faults_[1];
    if (fault != SumFault::None)
        return 0.0;
    const int queries = layout_->queries();
    return queries > 0 ? double(correct_[1]) / double(queries) : 0.0;
}

void EvaluatorCore::sweepLanes(int kcap, const std::string& mask) { walkLanes(EveryKLanes{kcap, kStride_}, mask); }

} // namespace brevold
