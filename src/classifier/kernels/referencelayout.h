#pragma once

#include "alignedpool.h"
#include "data/workspace.h"
#include "classifier/distance.h"
#include "distancekernel.h"
#include "selection.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace brevold {

// The lanes of one group of kLanes query objects: valid[l] is -1 for a query object and 0 past
// the last one, labels[l] its label (-1 past the last), and nan whether one of them has a NaN
// distance.
struct LaneGroup {
    alignas(64) std::int64_t valid[kLanes];
    alignas(64) std::int64_t labels[kLanes];
    int lanes = 0;
    bool nan = false;
};

// The reference and query sets of one assembled fold, laid out for EvaluatorCore. Built once,
// then only read: the evaluators of any number of threads may share one (through a
// std::shared_ptr<const ReferenceLayout>), each with its own working memory. It reads the
// workspace's query rows and labels as well, so the sets must not change during its life, as
// they do not during a run or a search.
//
// Reference objects are grouped by class in meeting order: each class's held list depends only
// on its own distances in that order, so the grouping changes no sum. With the vector measures
// the lane layout holds the reference rows in class order and the query objects side by side,
// kLanes to a vector, with the attributes that can make a distance NaN. The row layout,
// attribute-major reference columns, serves the distance kernel at large K, the NaN fallbacks
// and the mask blocks' terms, which read one attribute of every reference; a fixed-K run never
// needs it, so it is made on first use.
class ReferenceLayout {
public:
    // A measure makes the lane layout for its vector kernel; one without a kernel is called
    // pair by pair, as any other function is.
    ReferenceLayout(const Workspace& ws, Measure measure);
    // Any other measure is called pair by pair: it needs neither layout, only the grouping.
    ReferenceLayout(const Workspace& ws, DistanceFn dist);

    const Workspace& workspace() const { return *ws_; }
    DistanceFn distance() const { return dist_; }
    bool vectorMeasure() const { return vectorMeasure_; }
    Measure measure() const { return measure_; }

    int refs() const { return refs_; }
    int queries() const { return queries_; }
    int classes() const { return classes_; }
    int attrs() const { return attrs_; } // FAttrCount within the capacity
    int largestClass() const { return largestClass_; }
    int queryLabel(int u) const { return ws_->FQueryLabels[u + 1]; } // u from 0
    // What checkSetLabels throws for these sets, else empty: one check answers every call.
    const std::string& labelError() const { return labelError_; }

    // Class c (from 1) holds the positions from classStart(c) on, classSize(c) of them.
    int classStart(int c) const { return classStart_[std::size_t(c)]; }
    int classSize(int c) const { return classStart_[std::size_t(c) + 1] - classStart_[std::size_t(c)]; }
    int referenceAt(int pos) const { return order_[std::size_t(pos)]; } // object number, from 1

    // The row layout: attribute a (from 0) of position pos at columns()[a * stride() + pos].
    int stride() const { return stride_; }
    const double* columns() const;

    // The lane layout: reference position pos's attribute a at refRows()[pos * attrStride() + a],
    // query object u's at queryColumns()[a * laneStride() + u], 0.0 past the last.
    int attrStride() const { return attrStride_; }
    int laneStride() const { return laneStride_; }
    const double* refRows() const { return refRows_.get(); }
    const double* queryColumns() const { return queryColumns_.get(); }
    // Attribute a holds a value that is not finite, so it can make a distance NaN.
    bool nanRisk(int a) const { return nanRisk_[std::size_t(a)] != 0; }
    // Over both sets: attribute a's largest value less its smallest (not finite where a value
    // is not), and the exponent of the largest power of two every value is a multiple of
    // (kNoGrain when all are 0).
    static constexpr int kNoGrain = 1 << 20;
    double attrRange(int a) const { return attrRange_[std::size_t(a)]; }
    int attrGrain(int a) const { return attrGrain_[std::size_t(a)]; }

    // The group of query objects from g (from 0); nanQuery[u] is whether query object u has a
    // NaN distance (null: none has).
    LaneGroup laneGroup(int g, const char* nanQuery) const
    {
        LaneGroup group;
        group.lanes = queries_ - g < kLanes ? queries_ - g : kLanes;
        for (int l = 0; l < kLanes; ++l) {
            const bool valid = l < group.lanes;
            group.valid[l] = valid ? -1 : 0;
            group.labels[l] = valid ? queryLabel(g + l) : -1;
            group.nan |= valid && nanQuery && nanQuery[g + l];
        }
        return group;
    }

private:
    ReferenceLayout(const Workspace& ws, DistanceFn dist, bool vectorMeasure, Measure measure);
    void groupReferences();
    void copyLaneSets();
    void findNanRisk();
    void findAttributeScales();

    const Workspace* ws_;
    DistanceFn dist_;
    bool vectorMeasure_ = false;
    Measure measure_ = Measure::Cartesian;
    int refs_ = 0;
    int queries_ = 0;
    int classes_ = 0;
    int attrs_ = 0;
    int largestClass_ = 0;
    std::string labelError_;
    std::vector<int> classStart_ = std::vector<int>(2, 0);
    std::vector<int> order_; // position -> reference object number (from 1)

    int stride_ = kKernelColumns;
    mutable std::once_flag columnsMade_;
    mutable AlignedDoubles columns_;

    int attrStride_ = 1;
    int laneStride_ = kKernelColumns;
    AlignedDoubles refRows_;
    AlignedDoubles queryColumns_;
    std::vector<char> nanRisk_;
    std::vector<double> attrRange_;
    std::vector<int> attrGrain_;
};

// Whole vectors of kKernelColumns, and an odd number of them (of cache lines): the kernel walks
// one row per attribute, and rows a power of two apart would all fall in a few cache sets.
int paddedStride(int columns);

} // namespace brevold
