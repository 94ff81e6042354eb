#include "referencelayout.h"

#include "classifier/evaluate.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace brevold {

int paddedStride(int columns)
{
    int vectors = std::max(1, (columns + kKernelColumns - 1) / kKernelColumns);
    if (vectors % 2 == 0)
        ++vectors;
    return vectors * kKernelColumns;
}

ReferenceLayout::ReferenceLayout(const Workspace& ws, Measure measure)
    : ReferenceLayout(ws, distanceFn(measure), measureRow(measure).vectorKernel, measure)
{
}

ReferenceLayout::ReferenceLayout(const Workspace& ws, DistanceFn dist)
    : ReferenceLayout(ws, dist, false, Measure::Cartesian)
{
}

ReferenceLayout::ReferenceLayout(const Workspace& ws, DistanceFn dist, bool vectorMeasure, Measure measure)
    : ws_(&ws), dist_(dist), vectorMeasure_(vectorMeasure), measure_(measure)
{
    refs_ = std::max(ws.FFoldSize, 0);
    queries_ = std::max(ws.FQueryCount, 0);
    classes_ = std::clamp(ws.FClassCount, 0, ws.capacity().classes);
    attrs_ = std::clamp(ws.FAttrCount, 0, ws.capacity().attrs);
    stride_ = paddedStride(refs_);
    try {
        checkSetLabels(ws);
    } catch (const std::out_of_range& e) {
        labelError_ = e.what();
    }
    // Sets with a label out of range are never evaluated: every call throws first.
    if (!labelError_.empty())
        return;
    groupReferences();
    if (vectorMeasure_) {
        copyLaneSets();
        findNanRisk();
        findAttributeScales();
    }
}

void ReferenceLayout::groupReferences()
{
    // With no query object the labels are not checked, and none is ever read: labels out of
    // range are left out of every class.
    auto grouped = [this](int label) { return label >= 1 && label <= classes_; };
    std::vector<int> count(std::size_t(classes_) + 2);
    for (int j = 1; j <= refs_; ++j)
        if (grouped(ws_->FRefLabels[j]))
            ++count[std::size_t(ws_->FRefLabels[j])];
    classStart_.assign(std::size_t(classes_) + 2, 0);
    for (int c = 1; c <= classes_; ++c) {
        classStart_[std::size_t(c) + 1] = classStart_[std::size_t(c)] + count[std::size_t(c)];
        largestClass_ = std::max(largestClass_, count[std::size_t(c)]);
    }
    order_.assign(std::size_t(classStart_[std::size_t(classes_) + 1]), 0);
    std::vector<int> next = classStart_;
    for (int j = 1; j <= refs_; ++j)
        if (grouped(ws_->FRefLabels[j]))
            order_[std::size_t(next[std::size_t(ws_->FRefLabels[j])]++)] = j;
}

const double* ReferenceLayout::columns() const
{
    std::call_once(columnsMade_, [this] {
        columns_ = allocateAligned(std::size_t(std::max(attrs_, 1)) * std::size_t(stride_));
        for (int pos = 0; pos < int(order_.size()); ++pos) {
            const double* row = ws_->FRefData.row(order_[std::size_t(pos)]);
            for (int a = 0; a < attrs_; ++a)
                columns_[std::size_t(a) * std::size_t(stride_) + std::size_t(pos)] = row[a];
        }
    });
    return columns_.get();
}

void ReferenceLayout::copyLaneSets()
{
    attrStride_ = std::max(attrs_, 1);
    laneStride_ = paddedStride(queries_);
    static_assert(kLanes % kKernelColumns == 0, "lane groups must be whole kernel vectors");
    // Only the cells no copy writes are cleared: the padding lanes, and the whole blocks when
    // there is no attribute. Clearing all of them cost more than the copies on small sets.
    refRows_ = allocateAligned(std::size_t(std::max(refs_, 1)) * std::size_t(attrStride_), attrs_ == 0);
    for (int pos = 0; pos < int(order_.size()); ++pos) {
        const double* row = ws_->FRefData.row(order_[std::size_t(pos)]);
        std::copy(row, row + attrs_, refRows_.get() + std::size_t(pos) * std::size_t(attrStride_));
    }
    queryColumns_ = allocateAligned(std::size_t(attrStride_) * std::size_t(laneStride_), attrs_ == 0);
    double* const columns = queryColumns_.get();
    for (int a = 0; a < attrs_; ++a)
        std::fill(columns + std::size_t(a) * std::size_t(laneStride_) + std::size_t(queries_),
                  columns + std::size_t(a + 1) * std::size_t(laneStride_), 0.0);
    for (int u = 0; u < queries_; ++u) {
        const double* row = ws_->FQueryData.row(u + 1);
        for (int a = 0; a < attrs_; ++a)
            columns[std::size_t(a) * std::size_t(laneStride_) + std::size_t(u)] = row[a];
    }
}

// A distance is NaN only through a value that is not finite; masks that select no attribute
// holding one skip the search for NaN.
void ReferenceLayout::findNanRisk()
{
    nanRisk_.assign(std::size_t(attrStride_), 0);
    // Exponent bits all set: infinite or NaN. One pass over both copies says whether any value
    // is; only then is each attribute looked at.
    constexpr std::uint64_t kExponent = 0x7ff0000000000000ull;
    auto anyNotFinite = [](const double* p, std::size_t n) {
        std::uint64_t found = 0;
        for (std::size_t i = 0; i < n; ++i)
            found |= ((std::bit_cast<std::uint64_t>(p[i]) & kExponent) == kExponent) ? 1u : 0u;
        return found != 0;
    };
    const double* rows = refRows_.get();
    const std::size_t refCells = std::size_t(refs_) * std::size_t(attrs_);
    const bool refRisk = attrs_ > 0 && anyNotFinite(rows, refCells);
    for (int a = 0; a < attrs_; ++a) {
        const double* column = queryColumns_.get() + std::size_t(a) * std::size_t(laneStride_);
        bool risk = anyNotFinite(column, std::size_t(queries_));
        for (int pos = 0; refRisk && !risk && pos < refs_; ++pos)
            risk = anyNotFinite(rows + std::size_t(pos) * std::size_t(attrStride_) + std::size_t(a), 1);
        nanRisk_[std::size_t(a)] = risk;
    }
}

namespace {

// The exponent of the largest power of two that x, finite and not 0, is a multiple of.
int grainOf(double x)
{
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const int exponent = int((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((std::uint64_t(1) << 52) - 1);
    if (exponent == 0) // subnormal: fraction * 2^-1074
        return -1074 + std::countr_zero(fraction);
    return exponent - 1075 + std::countr_zero(fraction | (std::uint64_t(1) << 52));
}

} // namespace

void ReferenceLayout::findAttributeScales()
{
    attrRange_.assign(std::size_t(attrStride_), 0.0);
    attrGrain_.assign(std::size_t(attrStride_), kNoGrain);
    for (int a = 0; a < attrs_; ++a) {
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        int grain = kNoGrain;
        auto take = [&](double x) {
            low = std::min(low, x);
            high = std::max(high, x);
            if (x != 0.0)
                grain = std::min(grain, grainOf(x));
        };
        const double* column = queryColumns_.get() + std::size_t(a) * std::size_t(laneStride_);
        for (int u = 0; u < queries_; ++u)
            take(column[u]);
        for (int pos = 0; pos < refs_; ++pos)
            take(refRows_[std::size_t(pos) * std::size_t(attrStride_) + std::size_t(a)]);
        // A value that is not finite leaves the attribute without bounds.
        if (nanRisk_[std::size_t(a)])
            high = std::numeric_limits<double>::infinity();
        attrRange_[std::size_t(a)] = queries_ + refs_ > 0 ? high - low : 0.0;
        attrGrain_[std::size_t(a)] = grain;
    }
}

} // namespace brevold
