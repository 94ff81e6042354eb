/*
 * Connects the sequential search to the batch run: the options and prepared data become its
 * settings and its source of scores, and its result becomes report lines and an entry in the batch
 * results. The groups and the subset range come from Prepared, so those must be resolved before
 * sequentialSettings copies them.
 */
#include "sequentialbatch.h"

#include "batchcommon.h"
#include "crossvalscores.h"
#include "report/searchreport.h"
#include "data/printable.h"
#include "search/ranking.h"

namespace brevold {

SequentialSettings sequentialSettings(const BatchOptions& o, const Prepared& p)
{
    SequentialSettings s;
    s.strategy = o.strategy;
    s.subsets = p.subsets;
    s.groups = p.groups;
    s.tol = o.tol;
    s.top = o.top;
    s.threads = o.threads;
    return s;
}

std::unique_ptr<ScorerSource> sequentialScores(const BatchOptions& o, const Prepared& p, const SearchPlan& plan)
{
    // The reference fold protocol scores on the sets p.ws holds at this moment; the other
    // protocols are also given the fold count and evaluation settings.
    if (o.protocol == Protocol::ReferenceFold)
        return std::make_unique<ReferenceFoldScores>(*p.ws, plan);
    return std::make_unique<CrossValidatedScores>(*p.ws, o.folds, evaluationSettings(o, p.stats.objects), plan.kMode,
                                                  plan.K);
}

TopInput reportSequential(Report& report, const BatchOptions& o, const Prepared& p, SequentialResult found,
                          int queries, double startTime, BatchResults& results)
{
    reportPath(report, o.strategy, found, p.names.attributes);
    // Copied before found.top is moved away in the return; an empty list gives a default
    // RankedMask instead of a read past the end.
    const RankedMask best = found.top.empty() ? RankedMask{} : found.top.front();
    const double days = reportSearchBest(report, best.mask, best.K, best.acc, startTime);
    // reportSearchBest returns days, and the results keep seconds: 0.5 days is stored as 43200.
    results.search = {
        o.search == BatchOptions::Search::Every, 0, {best.acc, best.K, best.mask, days * 86400.0}, {}, {}, {}};
    results.search->strategy = std::string(strategyRow(o.strategy).word);
    results.search->path = found.path;
    return {found.evaluated, std::move(found.top), std::move(found.bySize), std::move(found.bySizeSd), queries};
}

std::vector<int> sequentialBlockK(const BatchOptions& o, int K)
{
    // With 5 folds and K=3 this gives 0,0,0,0,3 for the reference fold and 3,3,3,3,3 otherwise.
    // o.folds must be at least 1 for back() to be valid.
    std::vector<int> blockK(std::size_t(o.folds), o.protocol == Protocol::ReferenceFold ? 0 : K);
    blockK.back() = K;
    return blockK;
}

void reportPath(Report& report, Strategy strategy, const SequentialResult& result,
                const std::vector<std::string>& headerNames)
{
    report.line("Strategia: " + std::string(strategyRow(strategy).label));
    report.line("Ścieżka:");
    for (std::size_t i = 0; i < result.path.size(); ++i) {
        const PathStep& s = result.path[i];
        std::string line = std::to_string(pathStepNumber(result.path, i)) + ". " + pathStepText(s, headerNames) +
                           "   Rozmiar=" + std::to_string(maskSize(s.mask)) + "   Atrybuty=" + s.mask +
                           "   K=" + std::to_string(s.score.K) + "   Total accuracy=" + report.acc(s.score.acc);
        if (s.score.sd)
            line += "   Odch. std.=" + report.acc(*s.score.sd);
        report.line(line);
    }
    report.line("Liczba ocenionych podzbiorów: " + std::to_string(result.evaluated));
}

} // namespace brevold
