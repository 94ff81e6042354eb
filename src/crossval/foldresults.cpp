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

void FoldResultList::PrintFoldSummary(int folds, Report& report) const
{
    const std::string plus(56, '+');
    report.line(plus);
    double sum = 0.0;
    int best = 1;
    for (int i = 1; i <= folds; ++i) {
        sum += entry(i).ACC;
        report.line(foldLine(i, entry(i), report));
        if (entry(i).ACC > entry(best).ACC)
            best = i; // ties keep the earlier fold
    }
    report.line(plus);
    report.line(foldLine(best, entry(best), report));
    const double mean = sum / double(folds);
    report.line(plus);
    report.line("ACC sr.=" + report.acc(mean));
}

} // namespace brevold
