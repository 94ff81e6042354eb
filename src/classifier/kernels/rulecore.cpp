/*
 * Labels query objects from their distances to every reference object, either by a vote of the K
 * nearest or by the class with the smallest sum of its K smallest distances, and scores the labels
 * against the known ones. The constructor lays the references out by column and by class; a run
 * then checks the labels, turns the mask into attribute numbers, fills blocks of distance rows and
 * decides row by row. Where both sets hold the same rows, a shorter path uses one distance for
 * both directions of a pair. The steps pass results through shared member buffers, so one object
 * serves one call at a time.
 */
#include "rulecore.h"

#include "classifier/evaluate.h"
#include "metric.h"
#include "referencelayout.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace brevold {
namespace {

// NaN is the one value that differs from itself. The loop has no early exit, which leaves it free
// of branches.
bool hasNaN(const double* row, int n)
{
    bool nan = false;
    for (int j = 0; j < n; ++j)
        nan |= row[j] != row[j];
    return nan;
}

// Bit k set where p[k] < bound, for k = 0..7; NaN on either side sets none.
unsigned nearerThan(const double* p, double bound)
{
#ifdef __SSE2__
    // Each compare yields two bits, shifted to the place of their pair. With bound 3 and p = 5, 1,
    // 4, 2, 9, 9, 9, 9 the first two pairs give 2 and 2 << 2, so the result is 10: bits 1 and 3.
    const __m128d b = _mm_set1_pd(bound);
    return unsigned(_mm_movemask_pd(_mm_cmplt_pd(_mm_loadu_pd(p), b))) |
           unsigned(_mm_movemask_pd(_mm_cmplt_pd(_mm_loadu_pd(p + 2), b))) << 2 |
           unsigned(_mm_movemask_pd(_mm_cmplt_pd(_mm_loadu_pd(p + 4), b))) << 4 |
           unsigned(_mm_movemask_pd(_mm_cmplt_pd(_mm_loadu_pd(p + 6), b))) << 6;
#else
    unsigned bits = 0;
    for (int k = 0; k < 8; ++k)
        bits |= unsigned(p[k] < bound) << k;
    return bits;
#endif
}

// Distances from query row q to the first `refs` columns of an attribute-major reference
// (attribute a of column j at columns[a * stride + j]), every value of both first scaled as
// (x - shift[a]) / divisor[a]: each distance 0.0 plus its terms in attribute order, the same
// operations as scaling the step and then taking its distances. Compiled once per instruction
// set (simd::Clones); the division is where the time goes.
template <typename Metric>
[[gnu::always_inline]] inline void scaledDistancesOf(const double* columns, int stride, int refs, const double* q,
                                                     const int* attrs, int nsel, const double* shift,
                                                     const double* divisor, double* out)
{
    for (int j = 0; j < refs; ++j)
        out[j] = 0.0;
    for (int s = 0; s < nsel; ++s) {
        const int a = attrs[s];
        // shift and divisor are indexed by attribute number, not by place in the selection, so
        // they must cover the highest selected attribute.
        const double sh = shift[a], dv = divisor[a];
        const double x = (q[a] - sh) / dv;
        const double* column = columns + std::size_t(a) * std::size_t(stride);
        // The columns form the inner loop, yet each out[j] still receives its terms in the order
        // of attrs, which keeps its rounding the same as a pair-by-pair sum.
        for (int j = 0; j < refs; ++j) {
            const double d = x - (column[j] - sh) / dv;
            out[j] = out[j] + Metric::term(d, kMagnitudeBits);
        }
    }
}

// The class with the largest vote, the lowest on a tie.
int largestVote(const double* votes, int classes)
{
    // The strict comparison keeps the earlier class on a tie: votes of 2, 3, 3 for classes 1 to 3
    // give class 2. With fewer than two classes the answer is 1 and no vote is read.
    int best = 1;
    for (int c = 2; c <= classes; ++c)
        if (votes[c] > votes[best])
            best = c;
    return best;
}

// The class with the smallest sum, the lowest on a tie.
int smallestSum(const double* sums, int classes)
{
    // Sums of 4.0, 2.5, 2.5 give class 2. A NaN sum for class 1 would stay the best, as no
    // comparison with it holds, so callers look for faults in the sums as well.
    int best = 1;
    for (int c = 2; c <= classes; ++c)
        if (sums[c] < sums[best])
            best = c;
    return best;
}

} // namespace

// Reference values and labels are copied here, but query rows and labels are read from ws during
// the runs, so ws must outlive this object and keep its sets unchanged. The initialiser of
// rootVotes_ reads literal_, so literal_ has to be declared before it.
RuleCore::RuleCore(const Workspace& ws, Measure measure, Rule rule, bool leaveOneOut)
    : ws_(&ws), rule_(rule), leaveOneOut_(leaveOneOut),
      literal_(measureRow(measure).vectorKernel ? nullptr : distanceFn(measure)),
      kernel_(distanceKernelFor(simd::active(), kernelMeasure(measure))),
      select_(&selectionKernels(simd::active())),
      scaled_(withMetric(kernelMeasure(measure),
                         [](auto metric) {
                             return simd::Clones<scaledDistancesOf<decltype(metric)>>::of(simd::active());
                         })),
      // The literal gives the distance the weighted vote divides by.
      rootVotes_(!literal_ && withMetric(measure, [](auto metric) { return decltype(metric)::kRootVote; }))
{
    refs_ = std::max(ws.FFoldSize, 0);
    queries_ = std::max(ws.FQueryCount, 0);
    const Capacity& capacity = ws.capacity();
    classes_ = std::clamp(ws.FClassCount, 0, capacity.classes);
    // At least one column and one attribute are laid out, so that the buffers have a size even for
    // empty sets.
    stride_ = paddedStride(std::max(refs_, 1));
    const int attrs = std::clamp(ws.FAttrCount, 0, capacity.attrs);
    columns_ = allocateAligned(std::size_t(std::max(attrs, 1)) * std::size_t(stride_), false);
    transposeReference(ws, attrs);
    // Every lane of the padding is read: zeroed, so it holds no value that is slow to add.
    for (int a = 0; a < std::max(attrs, 1); ++a)
        std::fill(columns_.get() + std::size_t(a) * std::size_t(stride_) + std::size_t(refs_),
                  columns_.get() + std::size_t(a + 1) * std::size_t(stride_), 0.0);
    // The one-pass path calls kernel_, so a measure computed by literal_ is ruled out. The
    // comparison is of bytes: 0.0 against -0.0 counts as a difference and merely leads to the
    // row-by-row path. Labels are not compared, since votes read the reference labels and scoring
    // the query labels.
    symmetric_ = leaveOneOut && queries_ == refs_ && !literal_;
    for (int j = 1; symmetric_ && j <= refs_; ++j)
        symmetric_ = std::memcmp(ws.FRefData.row(j), ws.FQueryData.row(j), sizeof(double) * std::size_t(attrs)) == 0;
    // evaluate asks for this before it takes the one-pass class sums, whose sorted lists could not
    // keep their order with a NaN among them.
    finiteData_ = true;
    for (int j = 1; j <= refs_; ++j)
        for (int a = 0; a < attrs; ++a)
            finiteData_ = finiteData_ && std::isfinite(ws.FRefData.row(j)[a]);
    for (int i = 1; i <= queries_; ++i)
        for (int a = 0; a < attrs; ++a)
            finiteData_ = finiteData_ && std::isfinite(ws.FQueryData.row(i)[a]);
    rows_ = allocateAligned(std::size_t(kRowBlock) * std::size_t(stride_), false);
    // labels_ counts objects from 0, while the workspace counts them from 1.
    labels_.resize(std::size_t(refs_));
    for (int j = 0; j < refs_; ++j)
        labels_[std::size_t(j)] = ws.FRefLabels[j + 1];
    // Grouped by class for the sums, by a counting sort that keeps reference order; labels out
    // of range are refused before any use.
    classStart_.assign(std::size_t(capacity.classes) + 2, 0);
    // Counting a label one place up makes the running total below the start of its class. Labels
    // 2, 1, 2 with room for two classes count as 0, 0, 1, 2 and add up to 0, 0, 1, 3: class 1
    // holds position 0, class 2 positions 1 and 2, and byClass_ becomes 1, 0, 2.
    for (int label : labels_)
        if (label >= 1 && label <= capacity.classes)
            ++classStart_[std::size_t(label) + 1];
    for (std::size_t c = 1; c < classStart_.size(); ++c)
        classStart_[c] += classStart_[c - 1];
    byClass_.resize(std::size_t(classStart_.back()));
    // The write positions advance in a copy, because classStart_ must keep the class bounds for
    // gather.
    std::vector<int> next(classStart_.begin(), classStart_.end() - 1);
    for (int j = 0; j < refs_; ++j)
        if (labels_[std::size_t(j)] >= 1 && labels_[std::size_t(j)] <= capacity.classes)
            byClass_[std::size_t(next[std::size_t(labels_[std::size_t(j)])]++)] = j;
    scratch_.assign(std::size_t(refs_) + 1, 0.0);
    attrs_.reserve(std::size_t(capacity.attrs));
    // Indexed by class from 1, so place 0 goes unused. decide writes at a neighbour's label
    // without a test, which is why the public calls check the labels first.
    votes_.assign(std::size_t(classes_) + 1, 0.0);
    scaledQuery_.assign(std::size_t(std::max(attrs, 1)), 0.0);
    scaledRef_.assign(std::size_t(std::max(attrs, 1)), 0.0);
}

// Attributes past the end of a short mask are off, and mask characters past the last attribute are
// ignored: "1011" with three attributes selects 0 and 2. The numbers come out ascending, which
// fixes the order in which terms are added. The mask itself is kept for literal_, which takes it
// whole.
void RuleCore::selectAttributes(const std::string& mask)
{
    mask_ = mask;
    attrs_.clear();
    const int last = std::min({ws_->FAttrCount, int(mask.size()), ws_->capacity().attrs});
    for (int a = 0; a < last; ++a)
        if (mask[std::size_t(a)] == '1')
            attrs_.push_back(a);
}

// Eight rows at a time: each row is read in order and each column written in whole lines; in
// pairs of attributes, a pair of rows' pairs exchanged in registers gives two columns' pairs.
void RuleCore::transposeReference(const Workspace& ws, int attrs)
{
    const std::size_t st = std::size_t(stride_);
    for (int j0 = 0; j0 < refs_; j0 += kKernelColumns) {
        const int rows = std::min(kKernelColumns, refs_ - j0);
        double* column = columns_.get() + std::size_t(j0);
        int a = 0;
#ifdef __SSE2__
        // For rows x = (x0, x1) and y = (y0, y1) the low halves give (x0, y0), part of column a,
        // and the high halves (x1, y1), part of column a + 1. A last group of fewer than
        // kKernelColumns rows does not come this way.
        if (rows == kKernelColumns) {
            const double* r[kKernelColumns];
            for (int k = 0; k < kKernelColumns; ++k)
                r[k] = ws.FRefData.row(j0 + k + 1);
            for (; a + 2 <= attrs; a += 2) {
                for (int k = 0; k < kKernelColumns; k += 2) {
                    const __m128d x = _mm_loadu_pd(r[k] + a), y = _mm_loadu_pd(r[k + 1] + a);
                    _mm_storeu_pd(column + std::size_t(a) * st + std::size_t(k), _mm_unpacklo_pd(x, y));
                    _mm_storeu_pd(column + std::size_t(a + 1) * st + std::size_t(k), _mm_unpackhi_pd(x, y));
                }
            }
        }
#endif
        // Takes the last attribute when their number is odd, and all attributes of a short group,
        // for which a is still 0.
        for (; a < attrs; ++a)
            for (int k = 0; k < rows; ++k)
                column[std::size_t(a) * st + std::size_t(k)] = ws.FRefData.row(j0 + k + 1)[a];
    }
}

// Calls perRow(query from 0, its distances, whether one is NaN) in query order. The row lies in
// rows_ and is overwritten by the next block, so perRow must use it at once. The NaN flag covers
// the whole row, the object's own column included.
template <typename PerRow>
void RuleCore::forEachRow(const std::string& mask, PerRow perRow)
{
    selectAttributes(mask);
    for (int first = 0; first < queries_; first += kRowBlock) {
        const int count = std::min(kRowBlock, queries_ - first);
        // Both ways fill the same layout in rows_, one row per stride_, so perRow need not know
        // which measure made them. The kernel loop below does not run when literal_ is set.
        if (literal_)
            literalRows(first, count);
        // Column chunks small enough to stay in the nearer caches for every row of the block.
        for (int c = 0; c < refs_ && !literal_; c += kColumnChunk)
            kernel_(ws_->FQueryData.row(first + 1), ws_->FQueryData.stride(), count, columns_.get() + c, stride_,
                    std::min(kColumnChunk, refs_ - c), attrs_.data(), int(attrs_.size()), rows_.get() + c);
        for (int u = 0; u < count; ++u) {
            const double* row = rows_.get() + std::size_t(u) * std::size_t(stride_);
            perRow(first + u, row, hasNaN(row, refs_));
        }
    }
}

// The function receives whole rows and the mask rather than attrs_, so selectAttributes must have
// stored mask_ before.
void RuleCore::literalRows(int first, int count)
{
    for (int u = 0; u < count; ++u) {
        double* row = rows_.get() + std::size_t(u) * std::size_t(stride_);
        const double* q = ws_->FQueryData.row(first + u + 1);
        for (int j = 0; j < refs_; ++j)
            row[j] = literal_(ws_->FAttrCount, q, ws_->FRefData.row(j + 1), mask_);
    }
}

// Scales all attributes, selected or not, since literal_ is handed complete rows with the mask.
// The scaled copies live in member buffers although the method is const, so two calls must not
// overlap on one object.
void RuleCore::literalScaledRow(int u, const double* shift, const double* divisor, double* row) const
{
    const int attrs = std::clamp(ws_->FAttrCount, 0, ws_->capacity().attrs);
    double* q = scaledQuery_.data();
    double* r = scaledRef_.data();
    const auto scale = [&](const double* from, double* to) {
        for (int a = 0; a < attrs; ++a)
            to[a] = (from[a] - shift[a]) / divisor[a];
    };
    scale(ws_->FQueryData.row(u + 1), q);
    for (int j = 0; j < refs_; ++j) {
        scale(ws_->FRefData.row(j + 1), r);
        row[j] = literal_(attrs, q, r, mask_);
    }
}

// Adds the distances of columns j0 to j0 + n - 1 to the ascending list of at most K nearest. Ties
// go to the column seen first, so a row's columns must arrive in ascending order, though they may
// come in several pieces. With K = 2, distances 3, 1, 3, 2 give {3}, {1, 3}, no change, then {1,
// 2}. K must be at least 1, and s.held must have room for K.
void RuleCore::feed(Held& s, const double* d, int j0, int n, int u, int K) const
{
    Neighbour* held = s.held;
    const auto consider = [&](int k) {
        const double dist = d[k];
        // Written as a negated "less than" so that a NaN is passed over once the list is full.
        // While the list is filling, a NaN is appended like any other value, and nothing then
        // moves ahead of it.
        if (s.count == K && !(dist < held[K - 1].d))
            return;
        const int j = j0 + k;
        if (leaveOneOut_ && j == u)
            return;
        // The insertion starts at the next free place, or at the K-th neighbour's when the list is
        // full, which drops that one.
        int p = s.count < K ? s.count : K - 1;
        while (p > 0 && dist < held[p - 1].d) {
            held[p] = held[p - 1];
            --p;
        }
        held[p] = {dist, labels_[std::size_t(j)]};
        if (s.count < K)
            ++s.count;
    };
    // The loop watches the count rather than K columns, as the object's own column adds nothing
    // under leave-one-out. If the columns run out first, k equals n and the loops below do not
    // touch held[K - 1].
    int k = 0;
    for (; k < n && s.count < K; ++k)
        consider(k);
    // Once K are held, most distances are no nearer than the K-th, which only ever falls:
    // of eight at a time, only those nearer than it at the start are considered, as the test
    // above would pass over the others.
    constexpr int kSkip = 8;
    for (; k + kSkip <= n; k += kSkip) {
        // Takes the set bits from the lowest up, clearing each in turn: 10 gives places 1 and 3.
        // consider tests again, because an earlier one of the eight may have lowered the K-th
        // distance, and because the own column must still be skipped.
        for (unsigned nearer = nearerThan(d + k, held[K - 1].d); nearer != 0; nearer &= nearer - 1)
            consider(k + std::countr_zero(nearer));
    }
    for (; k < n; ++k)
        consider(k);
}

// Leaves the neighbours in held_, nearest first, for decide and heldFault to read. The caller must
// have sized held_ for K. The count returned is below K when there are too few reference objects.
int RuleCore::nearest(const double* row, int u, int K)
{
    Held s{held_.data(), 0};
    feed(s, row, 0, refs_, u, K);
    return s.count;
}

// Needs symmetric_ and a mask already selected. Each block of rows is measured from its own first
// column on, and those distances are passed as columns to the rows of later blocks. With three
// blocks, the first covers all columns, the second the last two blocks of them, the third its own.
// Every row thus gets its columns in ascending order, as the tie rule of feed needs, and
// complete(u) runs in query order once row u has them all.
template <typename Feed, typename Complete>
void RuleCore::pairsOnce(Feed feed, Complete complete)
{
    const std::size_t st = std::size_t(stride_);
    std::array<double, kRowBlock> column;
    for (int first = 0; first < queries_; first += kRowBlock) {
        const int count = std::min(kRowBlock, queries_ - first);
        // This block's rows against its own columns and those after it; first is a multiple
        // of kKernelColumns, as the kernel's columns must start.
        for (int c = first; c < refs_; c += kColumnChunk)
            kernel_(ws_->FQueryData.row(first + 1), ws_->FQueryData.stride(), count, columns_.get() + c, stride_,
                    std::min(kColumnChunk, refs_ - c), attrs_.data(), int(attrs_.size()), rows_.get() + c);
        // Its rows have had every earlier column from the earlier blocks: now the rest.
        for (int r = 0; r < count; ++r) {
            const int u = first + r;
            feed(u, rows_.get() + std::size_t(r) * st + std::size_t(first), first, refs_ - first);
            complete(u);
        }
        // Every later row has these columns next, in order: the same pairs the other way round.
        for (int u = first + kRowBlock; u < queries_; ++u) {
            // Column u of the block holds the distances from its rows to object u, which by
            // symmetry are u's distances to objects first to first + count - 1. They are gathered
            // to lie side by side, as feed expects.
            for (int r = 0; r < count; ++r)
                column[std::size_t(r)] = rows_[std::size_t(r) * st + std::size_t(u)];
            feed(u, column.data(), first, count);
        }
    }
}

// All rows collect neighbours at the same time, so each has its own K places in heldAll_. The
// pointers in state stay good because heldAll_ is not resized after this. queries_ must be above 0
// for the division at the end.
double RuleCore::evaluateSymmetric(int K)
{
    heldAll_.resize(std::size_t(queries_) * std::size_t(K));
    std::vector<Held> state(static_cast<std::size_t>(queries_));
    for (int u = 0; u < queries_; ++u)
        state[std::size_t(u)] = {heldAll_.data() + std::size_t(u) * std::size_t(K), 0};
    int correct = 0;
    pairsOnce([&](int u, const double* d, int j0, int n) { feed(state[std::size_t(u)], d, j0, n, u, K); },
              [&](int u) {
                  const Held& s = state[std::size_t(u)];
                  // decideFinite reads held_, so the finished list is copied there first.
                  std::copy_n(s.held, s.count, held_.data());
                  correct += decideFinite(s.count, K) == ws_->FQueryLabels[u + 1];
              });
    return double(correct) / double(queries_);
}

// Keeps, for each query object and class, the K smallest distances in ascending order, with their
// count and sum. Labels must be from 1 to classes_, as they index the lists without a test.
void RuleCore::feedSums(int u, const double* d, int j0, int n, int K)
{
    const std::size_t base = std::size_t(u) * std::size_t(classes_);
    for (int k = 0; k < n; ++k) {
        const int j = j0 + k;
        // The own object is skipped without asking leaveOneOut_, since symmetric_ already implies
        // it.
        if (j == u)
            continue;
        const double x = d[k];
        const std::size_t c = base + std::size_t(labels_[std::size_t(j)] - 1);
        double* held = classHeld_.data() + c * std::size_t(K);
        int& count = classCount_[c];
        double& sum = classSum_[c];
        // The literal's scan: the first K added in order, then each strictly smaller than the
        // largest held replacing it. Only the largest value matters, so the list is kept sorted.
        int p;
        if (count < K) {
            sum = sum + x;
            p = count++;
        } else if (x < held[K - 1]) {
            // The new value is added before the old largest is taken off, and the order matters
            // for rounding. With K = 2, distances 5, 3, 4 give sums 5, 8 and then 8 + 4 - 5 = 7,
            // with 3 and 4 held.
            sum = (sum + x) - held[K - 1];
            p = K - 1;
        } else {
            continue;
        }
        while (p > 0 && x < held[p - 1]) {
            held[p] = held[p - 1];
            --p;
        }
        held[p] = x;
    }
}

// The lists take queries_ * classes_ * K doubles, which evaluate bounds before calling. A class
// with no reference object besides the query itself keeps the sum 0.0.
double RuleCore::evaluateSymmetricSums(int K)
{
    const std::size_t lists = std::size_t(queries_) * std::size_t(classes_);
    classHeld_.assign(lists * std::size_t(K), 0.0);
    classCount_.assign(lists, 0);
    classSum_.assign(lists, 0.0);
    std::vector<double>& sums = sums_;
    sums.assign(std::size_t(classes_) + 1, 0.0);
    int correct = 0;
    // Rows are complete in query order, as the literal meets them.
    pairsOnce([&](int u, const double* d, int j0, int n) { feedSums(u, d, j0, n, K); },
              [&](int u) {
                  // The lists count classes from 0, the checks and smallestSum from 1.
                  for (int c = 1; c <= classes_; ++c)
                      sums[std::size_t(c)] = classSum_[std::size_t(u) * std::size_t(classes_) + std::size_t(c - 1)];
                  checkClassSums(sums.data(), classes_);
                  correct += smallestSum(sums.data(), classes_) == ws_->FQueryLabels[u + 1];
              });
    return double(correct) / double(queries_);
}

// Reads the first count entries of held_. For a weighted rule a neighbour adds 1 / distance,
// unless some distance is zero: then the zero ones add 1 each and the others nothing, which avoids
// dividing by zero. Distances 0, 0, 0.5 with labels 2, 3, 3 give one vote each to classes 2 and 3,
// and the tie goes to 2.
int RuleCore::decide(int count, int) const
{
    std::vector<double>& votes = votes_;
    std::fill(votes.begin(), votes.end(), 0.0);
    bool atZero = false;
    for (int m = 0; m < count; ++m)
        atZero |= held_[std::size_t(m)].d == 0.0;
    for (int m = 0; m < count; ++m) {
        const Neighbour& n = held_[std::size_t(m)];
        if (!ruleRow(rule_).weighsVotes)
            votes[std::size_t(n.label)] = votes[std::size_t(n.label)] + 1.0;
        else if (atZero && n.d == 0.0)
            votes[std::size_t(n.label)] = votes[std::size_t(n.label)] + 1.0;
        else if (!atZero)
            votes[std::size_t(n.label)] =
                votes[std::size_t(n.label)] + 1.0 / (rootVotes_ ? std::sqrt(n.d) : n.d);
    }
    return largestVote(votes.data(), classes_);
}

// Reports the fault of the nearest faulty neighbour, as held_ is read in list order.
SumFault RuleCore::heldFault(int count) const
{
    for (int m = 0; m < count; ++m)
        if (const SumFault fault = faultOf(held_[std::size_t(m)].d); fault != SumFault::None)
            return fault;
    return SumFault::None;
}

// One cheap pass settles the usual case; which fault it is gets looked up when some held distance
// is infinite or NaN.
int RuleCore::decideFinite(int count, int K) const
{
    bool finite = true;
    for (int m = 0; m < count; ++m)
        finite &= std::isfinite(held_[std::size_t(m)].d);
    if (!finite)
        throwSumFault(heldFault(count));
    return decide(count, K);
}

// Decides for K = 1 to kcap in one pass, since without NaN the K nearest are the first K entries
// of the longer list. Votes add up in the same order as in decide: labels 1, 2, 2 with equal
// weights predict 1, then 1 by the tie, then 2. Once K passes count, the last prediction repeats.
void RuleCore::decideEveryK(int count, int kcap)
{
    // Sorted without NaN, so an infinity among the first K is there from the first one held
    // on, and a zero distance among them is the first one.
    if (count > 0 && !std::isfinite(held_[std::size_t(count - 1)].d)) {
        // Finds the first infinite distance, which every K above p includes. Distances 1, 2,
        // infinity give p = 2 and a fault from K = 3 on. A fault noted for an earlier query object
        // is kept.
        int p = 0;
        while (std::isfinite(held_[std::size_t(p)].d))
            ++p;
        for (int K = p + 1; K <= kcap; ++K)
            if (faults_[std::size_t(K)] == SumFault::None)
                faults_[std::size_t(K)] = faultOf(held_[std::size_t(p)].d);
    }
    const bool atZero = count > 0 && held_[0].d == 0.0;
    std::vector<double>& votes = votes_;
    std::fill(votes.begin(), votes.end(), 0.0);
    for (int K = 1; K <= kcap; ++K) {
        if (K <= count) {
            const Neighbour& n = held_[std::size_t(K - 1)];
            double& v = votes[std::size_t(n.label)];
            if (!ruleRow(rule_).weighsVotes || (atZero && n.d == 0.0))
                v = v + 1.0;
            else if (!atZero)
                v = v + 1.0 / (rootVotes_ ? std::sqrt(n.d) : n.d);
        }
        predicted_[std::size_t(K)] = largestVote(votes.data(), classes_);
    }
}

// Copies class c's distances into scratch_ in reference order, without the object's own under
// leave-one-out, and returns how many there are, possibly 0.
int RuleCore::gather(const double* row, int u, int c)
{
    int n = 0;
    for (int k = classStart_[std::size_t(c)]; k < classStart_[std::size_t(c) + 1]; ++k) {
        const int j = byClass_[std::size_t(k)];
        if (!(leaveOneOut_ && j == u))
            scratch_[std::size_t(n++)] = row[j];
    }
    return n;
}

// The selection kernel serves rows without NaN; the others go through the plain scan. The caller
// must have sized sums_ for the classes and sorted_ for K.
void RuleCore::classSums(const double* row, int u, bool nan, int K)
{
    for (int c = 1; c <= classes_; ++c) {
        const int n = gather(row, u, c);
        sums_[std::size_t(c)] = nan ? scanKSmallestSum(scratch_.data(), n, K, sorted_.data())
                                    : select_->kSmallestSum(scratch_.data(), n, K, sorted_.data());
    }
}

void RuleCore::classSumsEveryK(const double* row, int u, bool nan, int kcap)
{
    // sums_ is a table with kcap + 1 places per class, indexed by K from 1. With kcap = 4, class 2
    // at K = 3 stands at 2 * 5 + 3 = 13.
    const std::size_t cs = std::size_t(kcap) + 1;
    for (int c = 1; c <= classes_; ++c) {
        const int n = gather(row, u, c);
        double* s = sums_.data() + std::size_t(c) * cs;
        if (!nan) {
            select_->everyKSums(scratch_.data(), n, kcap, s, sorted_.data());
        } else {
            // With a NaN in the row, each K is scanned afresh, in working room past the first kcap
            // + 1 places of sorted_.
            for (int K = 1; K <= kcap; ++K)
                s[K] = scanKSmallestSum(scratch_.data(), n, K, sorted_.data() + kcap + 1);
        }
    }
}

// Passes each query object and its predicted class to each, in query order. Buffers are sized once
// here and reused for all rows, and a faulty row is refused before its class is chosen. K must be
// at least 1.
template <typename Each>
void RuleCore::decideRows(int K, const std::string& mask, Each each)
{
    if (ruleRow(rule_).classSums) {
        sums_.assign(std::size_t(classes_) + 1, 0.0);
        sorted_.assign(std::size_t(K) + 1, 0.0);
        forEachRow(mask, [&](int u, const double* row, bool nan) {
            classSums(row, u, nan, K);
            checkClassSums(sums_.data(), classes_);
            each(u, smallestSum(sums_.data(), classes_));
        });
        return;
    }
    held_.resize(std::size_t(K));
    forEachRow(mask, [&](int u, const double* row, bool) { each(u, decideFinite(nearest(row, u, K), K)); });
}

// Returns the share of query objects labelled correctly, 0.0 when there are none. The one-pass
// paths are shortcuts for small K; everything else goes row by row through decideRows.
double RuleCore::evaluate(int K, const std::string& mask)
{
    checkSetLabels(*ws_);
    K = std::max(K, 1);
    if (!ruleRow(rule_).classSums && symmetric_ && K <= kSymmetricMaxK && queries_ > 0) {
        held_.resize(std::size_t(K));
        selectAttributes(mask);
        return evaluateSymmetric(K);
    }
    // Every row's class lists are held at once.
    constexpr double kMostHeld = double(1 << 23);
    // The product is formed in doubles so that it cannot overflow an int. 100,000 query objects,
    // 20 classes and K = 5 would need 10,000,000 places, above the 8,388,608 allowed, and so go
    // row by row.
    if (ruleRow(rule_).classSums && symmetric_ && finiteData_ && K <= kSymmetricMaxK && queries_ > 0 &&
        classes_ >= 1 && double(queries_) * double(classes_) * double(K) <= kMostHeld) {
        selectAttributes(mask);
        return evaluateSymmetricSums(K);
    }
    int correct = 0;
    decideRows(K, mask, [&](int u, int predicted) { correct += predicted == ws_->FQueryLabels[u + 1]; });
    return queries_ > 0 ? double(correct) / double(queries_) : 0.0;
}

// Rows are decided in query order, so entry u belongs to query object u, counted from 0.
std::vector<int> RuleCore::predict(int K, const std::string& mask)
{
    checkSetLabels(*ws_);
    std::vector<int> predicted;
    predicted.reserve(std::size_t(queries_));
    decideRows(std::max(K, 1), mask, [&](int, int c) { predicted.push_back(c); });
    return predicted;
}

int RuleCore::predictScaled(int u, const double* shift, const double* divisor, int K, const std::string& mask)
{
    // u names both a query row and the reference column left out for it, so it must lie within
    // both sets.
    if (!leaveOneOut_ || u < 0 || u >= std::min(queries_, refs_))
        throw std::logic_error("predictScaled: leave-one-out over one set only");
    // The labels are checked on the first call and not again, so they must stay as they were while
    // this object is in use.
    if (!labelsChecked_) {
        checkSetLabels(*ws_);
        labelsChecked_ = true;
    }
    K = std::max(K, 1);
    selectAttributes(mask);
    // The first row of rows_ serves as working space; a single row is needed here.
    double* row = rows_.get();
    if (literal_)
        literalScaledRow(u, shift, divisor, row);
    else
        scaled_(columns_.get(), stride_, refs_, ws_->FQueryData.row(u + 1), attrs_.data(), int(attrs_.size()),
                shift, divisor, row);
    if (ruleRow(rule_).classSums) {
        // The step alone would not hold the object's own distance.
        const bool nan = hasNaN(row, u) || hasNaN(row + u + 1, refs_ - u - 1);
        sums_.assign(std::size_t(classes_) + 1, 0.0);
        sorted_.assign(std::size_t(K) + 1, 0.0);
        classSums(row, u, nan, K);
        checkClassSums(sums_.data(), classes_);
        return smallestSum(sums_.data(), classes_);
    }
    held_.resize(std::size_t(K));
    return decideFinite(nearest(row, u, K), K);
}

// Writes the accuracy for K into acc[K - 1] and stops at the first K for which some query object
// had a fault. If that is K = 4, acc[0] to acc[2] are written and the outcome holds 3 and the
// fault. acc needs room for maxK values.
EveryKOutcome RuleCore::sweepEveryK(const std::string& mask, int maxK, double* acc)
{
    checkSetLabels(*ws_);
    if (maxK < 1)
        return {};
    int largest = 1;
    for (int c = 1; c <= classes_; ++c)
        largest = std::max(largest, classStart_[std::size_t(c) + 1] - classStart_[std::size_t(c)]);
    // Past the available objects (the largest class for sums) every K gives the same.
    const int kcap = std::max(1, std::min(maxK, ruleRow(rule_).classSums ? largest : references()));
    std::vector<int> correct(std::size_t(kcap) + 1, 0);
    predicted_.assign(std::size_t(kcap) + 1, 1);
    faults_.assign(std::size_t(kcap) + 1, SumFault::None);
    if (ruleRow(rule_).classSums) {
        sums_.assign(std::size_t(classes_ + 1) * std::size_t(kcap + 1), 0.0);
        // The second part of this room is for the separate scans of rows with a NaN, which start
        // at place kcap + 1.
        sorted_.assign(std::size_t(2 * kcap + 2) + std::size_t(refs_), 0.0);
    }
    held_.resize(std::size_t(kcap));
    forEachRow(mask, [&](int u, const double* row, bool nan) {
        if (ruleRow(rule_).classSums) {
            classSumsEveryK(row, u, nan, kcap);
            // votes_ is borrowed to line up one K's sums by class, which is possible because the
            // sum rule casts no votes.
            double* atK = votes_.data();
            for (int K = 1; K <= kcap; ++K) {
                for (int c = 1; c <= classes_; ++c)
                    atK[c] = sums_[std::size_t(c) * std::size_t(kcap + 1) + std::size_t(K)];
                const SumFault fault = findSumFault(atK, classes_);
                // The fault of the first query object to have one is kept for each K. The
                // prediction below is still made, but the accuracy of a faulty K is not reported.
                if (faults_[std::size_t(K)] == SumFault::None)
                    faults_[std::size_t(K)] = fault;
                predicted_[std::size_t(K)] = smallestSum(atK, classes_);
            }
        } else if (!nan) {
            decideEveryK(nearest(row, u, kcap), kcap);
        } else {
            // With a NaN the list for K need not begin the list for K + 1, so each K is searched
            // anew. Distances 5, NaN, 1 leave {1} for K = 1 but {5, NaN} for K = 2, where 1 cannot
            // displace the NaN.
            for (int K = 1; K <= kcap; ++K) {
                const int count = nearest(row, u, K);
                if (faults_[std::size_t(K)] == SumFault::None)
                    faults_[std::size_t(K)] = heldFault(count);
                predicted_[std::size_t(K)] = decide(count, K);
            }
        }
        for (int K = 1; K <= kcap; ++K)
            correct[std::size_t(K)] += predicted_[std::size_t(K)] == ws_->FQueryLabels[u + 1];
    });
    EveryKOutcome outcome{maxK, SumFault::None};
    for (int K = 1; K <= maxK; ++K) {
        // A K past kcap takes the result of kcap: with 30 objects available and maxK = 50, K = 31
        // to 50 repeat the accuracy, or the fault, of 30.
        const int k = std::min(K, kcap);
        if (faults_[std::size_t(k)] != SumFault::None) {
            outcome = {K - 1, faults_[std::size_t(k)]};
            break;
        }
        acc[K - 1] = queries_ > 0 ? double(correct[std::size_t(k)]) / double(queries_) : 0.0;
    }
    return outcome;
}

} // namespace brevold
