#pragma once

#include "report/report.h"

#include <array>
#include <cstdint>
#include <string>

namespace brevold {

// One fold's result: the mask, the K used (or found best) and the accuracy.
struct TFold {
    std::string S;
    std::int32_t K = 0;
    double ACC = 0.0;
};

// What the closing report says of folds 1..N: the first fold with the highest accuracy and the
// plain mean of the folds' accuracies.
struct FoldSummary {
    int best = 1;
    double mean = 0.0;
};

// The per-fold results of the running cross-validation, entries numbered from 1.
// Window thread only.
class FoldResultList {
public:
    static constexpr int kCapacity = 100;

    void ClearFoldResults() { FFoldResultCount = 0; }
    // Entries past the capacity are dropped; no run adds more than one per fold.
    void AddFoldResult(const std::string& S, std::int32_t K, double ACC);
    const TFold& entry(int i) const { return FFoldResults[std::size_t(i - 1)]; }
    int count() const { return FFoldResultCount; }

    FoldSummary summary(int folds) const;
    // The closing report over folds 1..folds: the fold lines, the first best fold and the
    // mean accuracy; folds + 5 lines.
    void PrintFoldSummary(int folds, Report& report) const;

private:
    std::array<TFold, kCapacity> FFoldResults{};
    int FFoldResultCount = 0;
};

} // namespace brevold
