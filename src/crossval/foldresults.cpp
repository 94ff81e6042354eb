#include "foldresults.h"

namespace brevold {
namespace {

std::string foldLine(int i, const TFold& e, char sep)
{
    return "Fold: " + std::to_string(i) + "      S=" + e.S + "  K=" + std::to_string(e.K) +
           "   ACC=" + FormatAcc(e.ACC, sep);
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

void FoldResultList::PrintFoldSummary(int folds, LineSink& sink, char sep) const
{
    const std::string plus(56, '+');
    sink.LogLine(plus);
    double sum = 0.0;
    int best = 1;
    for (int i = 1; i <= folds; ++i) {
        sum += entry(i).ACC;
        sink.LogLine(foldLine(i, entry(i), sep));
        if (entry(i).ACC > entry(best).ACC)
            best = i; // ties keep the earlier fold
    }
    sink.LogLine(plus);
    sink.LogLine(foldLine(best, entry(best), sep));
    const double mean = sum / double(folds);
    sink.LogLine(plus);
    sink.LogLine("ACC sr.=" + FormatAcc(mean, sep));
}

} // namespace brevold
