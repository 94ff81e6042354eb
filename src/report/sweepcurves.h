#pragma once

#include "report.h"

#include <string>
#include <vector>

namespace brevold {

// The accuracy of every K a K sweep reached, fold by fold, and what a chart or a spreadsheet
// shows of it.
class SweepCurves {
public:
    // Forgets every fold.
    void clear() { folds_.clear(); }
    // The accuracy of K in fold f (from 1); K follows K - 1 within a fold.
    void add(int f, int K, double acc);

    int foldCount() const { return int(folds_.size()); }
    // The accuracies of fold f for K = 1..reached(f).
    const std::vector<double>& fold(int f) const { return folds_[std::size_t(f - 1)]; }
    // The largest K that every fold reached (0 without folds).
    int commonK() const;
    // The fold's best K, the smallest of equal bests, as the sweep reports it.
    int bestK(int f) const;
    // Over the folds, for K in 1..commonK().
    double mean(int K) const;
    double minimum(int K) const;
    double maximum(int K) const;

    // Tab-separated rows for a spreadsheet: a header, then K, each fold, mean, minimum and
    // maximum for every K some fold reached (empty cells where a fold or the mean has none).
    // Numbers are written in full, so they read back as the same doubles.
    std::string table(const NumberFormat& numbers) const;

private:
    std::vector<std::vector<double>> folds_;
};

} // namespace brevold
