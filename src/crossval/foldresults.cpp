/*
 * Keeps one result per cross-validation fold in a fixed array and prints the closing block from
 * it. Each run clears the list and then adds its results in fold order. The printing takes the
 * best fold and the mean from summary(), which trusts the fold count it is given.
 */
#include "foldresults.h"

namespace brevold {
namespace {

std::string foldLine(int i, const TFold& e, const Report& report)
{
    return "Fold: " + std::to_string(i) + "      S=" + e.S + "  K=" + std::to_string(e.K) +
           "   ACC=" + report.acc(e.ACC);
}

} // namespace

void FoldResultList::AddFoldResult(const std::string& S, std::int32_t K, double ACC)
{
    if (FFoldResultCount >= kCapacity)
        return;
    TFold& e = FFoldResults[std::size_t(FFoldResultCount++)];
    e.S = S;
    e.K = K;
    e.ACC = ACC;
}

FoldSummary FoldResultList::summary(int folds) const
{
    FoldSummary s;
    double sum = 0.0;
    for (int i = 1; i <= folds; ++i) {
        sum += entry(i).ACC;
        // Accuracies 0.8, 0.9, 0.9 leave best at 2.
        if (entry(i).ACC > entry(s.best).ACC)
            s.best = i; // ties keep the earlier fold
    }
    // Needs folds of at least 1.
    s.mean = sum / double(folds);
    return s;
}

void FoldResultList::PrintFoldSummary(int folds, Report& report) const
{
    const std::string plus(56, '+');
    const FoldSummary s = summary(folds);
    report.line(plus);
    for (int i = 1; i <= folds; ++i)
        report.line(foldLine(i, entry(i), report));
    report.line(plus);
    report.line(foldLine(s.best, entry(s.best), report));
    report.line(plus);
    report.line("ACC sr.=" + report.acc(s.mean));
}

} // namespace brevold
