#pragma once

#include "referencelayout.h"
#include "selection.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brevold {

// Class sums of the K smallest distances added smallest first, kLanes query objects at once: no
// order of replacements to follow, so no chain of dependent additions per distance. They lie within
// SumBounds of the literal evaluation's sums, and decide a prediction wherever the bounds leave no
// doubt. Layouts as the lane selections (selection.h).

// The rows lanesSortedSums sorts for n distances: a power of two, at least 16.
int sortedRows(int n);

// A mask's distances made as the selection reads them, so a depth-first walk makes a level and
// scans it in one pass: row j (rows of kLanes) is in[j] plus one attribute's term of SquaredMetric
// (the measures whose kMadeScan is set), as LaneKernels::addTerms adds it, and is stored at out[j]
// as it is made. Reference j's value of the attribute at r[j * rstride], query object l's at q[l].
struct TermRows {
    const double* in = nullptr;
    double* out = nullptr;
    const double* r = nullptr;
    std::size_t rstride = 0;
    const double* q = nullptr;
    // Attributes after it, whose terms the scan adds to each row in order once it is stored,
    // so it reads whole distances while out keeps the level deeper depths start from: the
    // values of tail attribute s at tailR[s][j * rstride] and tailQ[s][l].
    const double* const* tailR = nullptr;
    const double* const* tailQ = nullptr;
    int tail = 0;
};

struct BoundedKernels {
    // sums[l] = the min(n, K) smallest of lane l's column, added smallest first; 1 <= K <=
    // kLaneKLimit.
    void (*lanesKSmallestTotal)(const double* d, int dstride, int n, int K, double* sums);
    // sums[K * kLanes + l] = the sum of the K smallest of lane l's column, added smallest first,
    // for K = 1..kcap (all n past n), through a sort in `sorted` (sortedRows(n) rows of kLanes).
    // d holds no NaN.
    void (*lanesSortedSums)(const double* d, int dstride, int n, int kcap, double* sums, double* sorted);
    // lanesKSmallestTotal of n rows made as they are read, storing them.
    void (*termsKSmallestTotal)(const TermRows& rows, int n, int K, double* sums);
};
const BoundedKernels& boundedKernels(simd::Isa isa);

// Settles the predictions the bounds leave open with the literal evaluation's own class sums (the
// lowest class winning ties), from a lane matrix d: rows `stride` doubles apart in the layout's
// class order, with no NaN and finite sums. Owns the scratch that takes.
class OpenLanes {
public:
    OpenLanes(const ReferenceLayout& sets, const SelectionKernels& select) : sets_(sets), select_(select) {}

    // For each valid lane l of the group and k = 1..slots where unsure[k * kLanes + l] is set:
    // correct[k] gains 1 where the literal evaluation predicts lane l's label with K = fixedK, or
    // with K = k when fixedK is 0. A lane open at many K takes every K's sums at once.
    void settle(const double* d, std::size_t stride, const LaneGroup& group, int slots, int fixedK,
                const std::int64_t* unsure, int* correct);

private:
    const double* column(const double* d, std::size_t stride, int l, int c);
    int prediction(const double* d, std::size_t stride, int l, int K);
    void predictionsEveryK(const double* d, std::size_t stride, int l, int kcap);

    const ReferenceLayout& sets_;
    const SelectionKernels& select_;
    std::vector<double> column_;
    std::vector<double> held_;
    std::vector<double> sums_;
    std::vector<double> sorted_;
    std::vector<int> predicted_;
};

} // namespace brevold
