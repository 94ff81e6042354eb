/*
 * Collects accuracies as one vector per fold, with K at index K - 1, and derives the best K, the
 * statistics over folds and a table from them. Folds may differ in length, so the statistics hold
 * only up to commonK.
 */
#include "sweepcurves.h"

#include <algorithm>

namespace brevold {

void SweepCurves::add(int f, int K, double acc)
{
    if (int(folds_.size()) < f)
        folds_.resize(std::size_t(f));
    std::vector<double>& fold = folds_[std::size_t(f - 1)];
    // Cuts the fold back to K - 1 entries, so adding a K again replaces it and drops the later
    // ones. A skipped K would be filled with 0.0.
    fold.resize(std::size_t(K - 1));
    fold.push_back(acc);
}

int SweepCurves::commonK() const
{
    if (folds_.empty())
        return 0;
    std::size_t k = folds_.front().size();
    for (const auto& fold : folds_)
        k = std::min(k, fold.size());
    return int(k);
}

int SweepCurves::bestK(int f) const
{
    const std::vector<double>& acc = fold(f);
    int best = 1;
    double bestAcc = 0.0;
    for (std::size_t i = 0; i < acc.size(); ++i) {
        // The strict comparison keeps the smaller K on a tie; a fold without an accuracy above 0
        // gives 1.
        if (acc[i] > bestAcc) {
            bestAcc = acc[i];
            best = int(i) + 1;
        }
    }
    return best;
}

double SweepCurves::mean(int K) const
{
    double sum = 0.0;
    // The index is not checked, so K must not exceed commonK.
    for (const auto& fold : folds_)
        sum += fold[std::size_t(K - 1)];
    return sum / double(folds_.size());
}

double SweepCurves::minimum(int K) const
{
    double v = folds_.front()[std::size_t(K - 1)];
    for (const auto& fold : folds_)
        v = std::min(v, fold[std::size_t(K - 1)]);
    return v;
}

double SweepCurves::maximum(int K) const
{
    double v = folds_.front()[std::size_t(K - 1)];
    for (const auto& fold : folds_)
        v = std::max(v, fold[std::size_t(K - 1)]);
    return v;
}

std::string SweepCurves::table(const NumberFormat& numbers) const
{
    std::string t = "K";
    for (int f = 1; f <= foldCount(); ++f)
        t += "\tFold " + std::to_string(f);
    t += "\tŚrednia\tMinimum\tMaksimum\n";
    // Rows run to the longest fold; shorter folds get empty cells that keep the columns aligned.
    std::size_t reached = 0;
    for (const auto& fold : folds_)
        reached = std::max(reached, fold.size());
    const int common = commonK();
    for (int K = 1; K <= int(reached); ++K) {
        t += std::to_string(K);
        for (const auto& fold : folds_)
            t += '\t' + (std::size_t(K) <= fold.size() ? numbers.exact(fold[std::size_t(K - 1)]) : std::string());
        if (K <= common)
            t += '\t' + numbers.exact(mean(K)) + '\t' + numbers.exact(minimum(K)) + '\t' + numbers.exact(maximum(K));
        else
            t += "\t\t\t";
        t += '\n';
    }
    return t;
}

} // namespace brevold
