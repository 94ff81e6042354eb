#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <cstring>
#include <memory>
#include <vector>

namespace brevold {

// The design's limits: the capacity of the window's workspace.
inline constexpr int kMaxObjects = 1000;
inline constexpr int kMaxAttrs = 100;     // also the length of a row
inline constexpr int kMaxFoldPlaces = 10; // folds of the window's tables; the window offers 2..6
inline constexpr int kMaxKFolds = 100;    // folds of the batch tools' kfold
inline constexpr int kMaxClasses = 20;

// The sizes a workspace's tables are made for.
struct Capacity {
    int objects = kMaxObjects;       // rows of the raw, reference and query tables
    int attrs = kMaxAttrs;           // the length of every row
    int foldPlaces = kMaxFoldPlaces; // folds the fold tables hold
    int foldRows = kMaxObjects;      // places of one fold
    int classes = kMaxClasses;       // the largest label the per-class tables take

    bool operator==(const Capacity&) const = default;
};

// A table of uninitialised cells on the heap: a fresh page costs nothing until it is written.
// A copy copies every cell.
template <typename T>
class Cells {
public:
    explicit Cells(std::size_t n) : size_(n), cells_(std::make_unique_for_overwrite<T[]>(n)) {}
    Cells(const Cells& o) : Cells(o.size_) { std::copy_n(o.cells_.get(), size_, cells_.get()); }
    Cells& operator=(const Cells& o)
    {
        if (this != &o) {
            if (size_ != o.size_)
                *this = Cells(o.size_);
            std::copy_n(o.cells_.get(), size_, cells_.get());
        }
        return *this;
    }
    Cells(Cells&&) noexcept = default;
    Cells& operator=(Cells&&) noexcept = default;

    T* data() { return cells_.get(); }
    const T* data() const { return cells_.get(); }
    // Byte for byte, as a copy leaves them.
    bool operator==(const Cells& o) const
    {
        return size_ == o.size_ && std::memcmp(cells_.get(), o.cells_.get(), size_ * sizeof(T)) == 0;
    }
    T& operator[](std::size_t i) { return cells_[i]; }
    T operator[](std::size_t i) const { return cells_[i]; }

private:
    std::size_t size_;
    std::unique_ptr<T[]> cells_;
};

// A table of rows of `stride` contiguous doubles, rows and attributes numbered from 1.
// row(i) hands a whole row to a distance function: attribute a is row(i)[a - 1].
class RowTable {
public:
    RowTable(int rows, int stride) : stride_(std::size_t(stride)), cells_(std::size_t(rows) * stride_) {}

    double* row(int i) { return cells_.data() + std::size_t(i - 1) * stride_; }
    const double* row(int i) const { return cells_.data() + std::size_t(i - 1) * stride_; }
    double& operator()(int i, int a) { return row(i)[a - 1]; }
    double operator()(int i, int a) const { return row(i)[a - 1]; }
    int stride() const { return int(stride_); }
    bool operator==(const RowTable&) const = default;

private:
    std::size_t stride_;
    Cells<double> cells_;
};

// A list of 32-bit labels numbered from 1.
class LabelList {
public:
    explicit LabelList(int count) : cells_(std::size_t(count)) {}

    std::int32_t& operator[](int i) { return cells_[std::size_t(i - 1)]; }
    std::int32_t operator[](int i) const { return cells_[std::size_t(i - 1)]; }
    bool operator==(const LabelList&) const = default;

private:
    Cells<std::int32_t> cells_;
};

// Fold tables: place p, attribute a, fold f, all from 1. Each fold's places are rows of
// `stride` contiguous doubles, as in RowTable, so an assembly copies whole rows.
// The table holds places × folds rows as made; a deal lays them out again for its own folds.
class FoldDataTable {
public:
    FoldDataTable(int places, int folds, int stride)
        : places_(std::size_t(places)), rows_(places_ * std::size_t(folds)), stride_(std::size_t(stride)),
          cells_(rows_ * stride_)
    {
    }

    // Lays the rows out as `folds` folds of `places` places; false when they do not fit.
    bool shape(int places, int folds)
    {
        if (places < 0 || folds < 0 || std::size_t(places) * std::size_t(folds) > rows_)
            return false;
        places_ = std::size_t(places);
        return true;
    }

    std::size_t index(int p, int a, int f) const
    {
        return (std::size_t(f - 1) * places_ + std::size_t(p - 1)) * stride_ + std::size_t(a - 1);
    }
    double* row(int p, int f) { return cells_.data() + index(p, 1, f); }
    const double* row(int p, int f) const { return cells_.data() + index(p, 1, f); }
    double& operator()(int p, int a, int f) { return cells_[index(p, a, f)]; }
    double operator()(int p, int a, int f) const { return cells_[index(p, a, f)]; }

private:
    std::size_t places_;
    std::size_t rows_;
    std::size_t stride_;
    Cells<double> cells_;
};

class FoldLabelTable {
public:
    FoldLabelTable(int places, int folds)
        : places_(std::size_t(places)), rows_(places_ * std::size_t(folds)), cells_(rows_)
    {
    }

    // As FoldDataTable::shape.
    bool shape(int places, int folds)
    {
        if (places < 0 || folds < 0 || std::size_t(places) * std::size_t(folds) > rows_)
            return false;
        places_ = std::size_t(places);
        return true;
    }
    std::size_t index(int p, int f) const { return std::size_t(f - 1) * places_ + std::size_t(p - 1); }
    std::int32_t& operator()(int p, int f) { return cells_[index(p, f)]; }
    std::int32_t operator()(int p, int f) const { return cells_[index(p, f)]; }

private:
    std::size_t places_;
    std::size_t rows_;
    Cells<std::int32_t> cells_;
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
// sets of the last assembly. Its tables are made once for its capacity by its owner
// (makeWorkspace) and reused for every load and run; nothing is allocated per run. Its tables
// are not cleared: a run reads only what a load or an assembly wrote.
//
// Threads: only the window's thread writes it; search workers read the reference and query
// sets and the counters while every control that could write them is disabled.
struct Workspace {
    explicit Workspace(const Capacity& capacity = {})
        : FRawData(capacity.objects, capacity.attrs),
          FRawLabels(capacity.objects + 1),
          FFoldData(capacity.foldRows, capacity.foldPlaces, capacity.attrs),
          FFoldLabels(capacity.foldRows, capacity.foldPlaces),
          FRefData(capacity.objects, capacity.attrs),
          FRefLabels(capacity.objects),
          FQueryData(capacity.objects, capacity.attrs),
          FQueryLabels(capacity.objects),
          capacity_(capacity)
    {
    }

    const Capacity& capacity() const { return capacity_; }
    // The places of fold f (from 1) of the last deal.
    int placesOf(int f) const { return foldSizes.empty() ? FFoldSize : foldSizes[std::size_t(f - 1)]; }
    // Every object the last deal placed, over `folds` folds.
    int placedObjects(int folds) const
    {
        int n = 0;
        for (int f = 1; f <= folds; ++f)
            n += placesOf(f);
        return n;
    }

    RowTable FRawData;
    LabelList FRawLabels; // one label past the capacity is read before the object limit refuses it
    FoldDataTable FFoldData;
    FoldLabelTable FFoldLabels;
    RowTable FRefData;
    LabelList FRefLabels;
    RowTable FQueryData;
    LabelList FQueryLabels;

    std::int32_t FAttrCount = 0;
    std::int32_t FFoldSize = 0;
    // Each fold's places where a deal's folds differ in size (FFoldSize the largest); else empty.
    std::vector<std::int32_t> foldSizes;
    std::int32_t FQueryCount = 0;
    std::int32_t FClassCount = 0;
    std::int32_t FLargestClass = 0;
    std::int32_t FSmallestClass = 0;
    Filling FFilling;

private:
    Capacity capacity_;
};

// A workspace of `capacity`, by default the window's.
inline std::unique_ptr<Workspace> makeWorkspace(const Capacity& capacity = {})
{
    return std::make_unique<Workspace>(capacity);
}

// The capacity that holds `objects` objects of `attrs` attributes in `classes` classes, dealt
// into 2 to `folds` folds. Past kMaxFoldPlaces folds the fold tables hold the rows of an even
// deal of up to `folds` folds (at most objects + folds - 1), which any deal's shape fits in.
inline Capacity capacityFor(int objects, int attrs, int classes, int folds)
{
    Capacity c;
    c.objects = std::max(objects, 1);
    c.attrs = std::max(attrs, 1);
    c.foldPlaces = std::max(folds, 2);
    c.foldRows = folds > kMaxFoldPlaces ? std::max((objects + 2 * folds - 2) / folds, 1)
                                        : std::max((objects + 1) / 2, 1);
    c.classes = std::max(classes, 1);
    return c;
}

} // namespace brevold
