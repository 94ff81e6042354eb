#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace brevold {

// Capacities of the workspace: the limits of the program.
inline constexpr int kMaxObjects = 1000;
inline constexpr int kMaxAttrs = 100;     // also the length of a row
inline constexpr int kMaxFoldPlaces = 10; // folds the tables can hold; the window offers 2..6
inline constexpr int kMaxFoldSize = kMaxObjects / 2;
inline constexpr int kMaxClasses = 20;

// A table of rows of kMaxAttrs contiguous doubles, rows and attributes numbered from 1.
// row(i) hands a whole row to a distance function: attribute a is row(i)[a - 1].
template <int Rows>
struct RowTable {
    std::array<double, std::size_t(Rows) * kMaxAttrs> cells;

    double* row(int i) { return cells.data() + std::size_t(i - 1) * kMaxAttrs; }
    const double* row(int i) const { return cells.data() + std::size_t(i - 1) * kMaxAttrs; }
    double& operator()(int i, int a) { return row(i)[a - 1]; }
    double operator()(int i, int a) const { return row(i)[a - 1]; }
};

// A list of 32-bit labels numbered from 1.
template <int Count>
struct LabelList {
    std::array<std::int32_t, Count> cells;

    std::int32_t& operator[](int i) { return cells[std::size_t(i - 1)]; }
    std::int32_t operator[](int i) const { return cells[std::size_t(i - 1)]; }
};

// Fold tables: place p, attribute a, fold f, all from 1. Each fold's places are rows of
// kMaxAttrs contiguous doubles, as in RowTable, so an assembly copies whole rows.
struct FoldDataTable {
    std::array<double, std::size_t(kMaxObjects) * kMaxAttrs * kMaxFoldPlaces> cells;

    static std::size_t index(int p, int a, int f)
    {
        return (std::size_t(f - 1) * kMaxObjects + std::size_t(p - 1)) * kMaxAttrs + std::size_t(a - 1);
    }
    double* row(int p, int f) { return cells.data() + index(p, 1, f); }
    const double* row(int p, int f) const { return cells.data() + index(p, 1, f); }
    double& operator()(int p, int a, int f) { return cells[index(p, a, f)]; }
    double operator()(int p, int a, int f) const { return cells[index(p, a, f)]; }
};

struct FoldLabelTable {
    std::array<std::int32_t, std::size_t(kMaxObjects) * kMaxFoldPlaces> cells;

    static std::size_t index(int p, int f) { return std::size_t(p - 1) * kMaxFoldPlaces + std::size_t(f - 1); }
    std::int32_t& operator()(int p, int f) { return cells[index(p, f)]; }
    std::int32_t operator()(int p, int f) const { return cells[index(p, f)]; }
};

// A missing value of an attribute, as the raw and fold tables hold it.
inline constexpr double kMissingNumber = std::numeric_limits<double>::quiet_NaN();

// How a step fills the missing values of its sets.
enum class Imputation { Mean, Median };

// Attributes filled as one: a numeric attribute by the imputation, a nominal one (coded, or
// its indicator attributes) by its most frequent value.
struct FillGroup {
    std::vector<int> attrs; // from 1; more than one: indicators, one of them 1 per object
    bool nominal = false;
};

// What every step fills from its reference set; no groups when nothing is missing.
struct Filling {
    Imputation imputation = Imputation::Mean;
    std::vector<FillGroup> groups; // only those holding a missing value
};

// The whole in-memory state of a data set: raw objects, folds, and the reference and query
// sets of the last assembly. About 10 MB, so it is allocated once on the heap by its owner
// (makeWorkspace) and reused for every load and run; nothing is allocated per run. Its tables
// are not cleared: a run reads only what a load or an assembly wrote.
//
// Threads: only the window's thread writes it; search workers read the reference and query
// sets and the counters while every control that could write them is disabled.
struct Workspace {
    RowTable<kMaxObjects> FRawData;
    LabelList<kMaxObjects + 1> FRawLabels; // the 1001st label is read before the object limit refuses it
    FoldDataTable FFoldData;
    FoldLabelTable FFoldLabels;
    RowTable<kMaxObjects> FRefData;
    LabelList<kMaxObjects> FRefLabels;
    RowTable<kMaxObjects> FQueryData;
    LabelList<kMaxObjects> FQueryLabels;

    std::int32_t FAttrCount = 0;
    std::int32_t FFoldSize = 0;
    std::int32_t FQueryCount = 0;
    std::int32_t FClassCount = 0;
    std::int32_t FLargestClass = 0;
    std::int32_t FSmallestClass = 0;
    Filling FFilling;
};

// A workspace with its tables as the allocator gives them: a fresh page costs nothing until a
// load or run writes to it.
inline std::unique_ptr<Workspace> makeWorkspace() { return std::make_unique_for_overwrite<Workspace>(); }

} // namespace brevold
