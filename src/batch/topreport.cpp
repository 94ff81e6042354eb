/*
 * Completes a finished subset search and writes its Polish report lines. The ranked part is
 * computed first, because the picks it makes supply the masks that are then evaluated on every
 * fold. The report side only formats what the completed result holds, so nothing is evaluated
 * while lines are written. A search that found no subset passes through both halves, with empty
 * lists and no fold check.
 */
#include "topreport.h"

#include "data/printable.h"

#include <algorithm>
#include <cmath>

namespace brevold {

TopResults completeTop(Workspace& ws, int folds, const SearchPlan& plan, const std::vector<std::string>& headerNames,
                       TopInput input, FoldEvaluator& evaluator)
{
    TopResults t;
    // A count of 0 means the scores are over the searched sets, so the workspace's own query count
    // is used.
    const int queries = input.queries > 0 ? input.queries : ws.FQueryCount;
    // Fills just the RankedResults part of t. It reads input.perSize, so it must run before that
    // vector is moved away below.
    static_cast<RankedResults&>(t) =
        completeRanked(std::move(input.top), input.perSize, queries, ws.FAttrCount, headerNames);
    t.subsets = input.subsets;
    t.perSize = std::move(input.perSize);
    t.perSizeSd = std::move(input.perSizeSd);
    t.queries = queries;
    if (t.top.empty())
        return t;
    // K = 0 asks the fold check to go over every K rather than one given K.
    const int K = plan.kMode == KMode::FixedK ? plan.K : 0;
    t.bestFolds = checkOnEveryFold(ws, folds, plan, t.top.front().mask, K, folds, evaluator);
    if (t.parsimonious)
        t.parsimoniousFolds = checkOnEveryFold(ws, folds, plan, t.parsimonious->mask, K, folds, evaluator);
    return t;
}

std::string subsetCountLine(std::uint64_t subsets)
{
    return "Liczba podzbiorów atrybutów: " + std::to_string(subsets);
}

namespace {

// "Total accuracy=ACC   K=K   Rozmiar=N   Atrybuty=MASK (names)".
std::string entryText(const Report& report, const RankedMask& m, const std::vector<std::string>& names)
{
    std::string list;
    for (const std::string& name : maskAttributes(m.mask, names))
        list += (list.empty() ? "" : ", ") + printableText(name);
    return "Total accuracy=" + report.acc(m.acc) + "   K=" + std::to_string(m.K) +
           "   Rozmiar=" + std::to_string(maskSize(m.mask)) + "   Atrybuty=" + m.mask + " (" + list + ")";
}

void reportFolds(Report& report, const std::string& title, const FoldCheck& check)
{
    report.line(title);
    // Folds are numbered from 1 in the report and from 0 in the vectors: check.K[0] is printed as
    // fold 1.
    for (std::size_t f = 0; f < check.K.size(); ++f)
        report.line("Fold: " + std::to_string(f + 1) + "    K=" + std::to_string(check.K[f]) +
                    "   Total accuracy=" + report.acc(check.accuracy[f]));
    report.line("ACC sr.=" + report.acc(check.mean));
}

} // namespace

void reportTop(Report& report, const TopResults& t)
{
    report.line("");
    report.line("Najlepsze podzbiory: " + std::to_string(t.top.size()));
    for (std::size_t i = 0; i < t.top.size(); ++i)
        report.line(std::to_string(i + 1) + ". " + entryText(report, t.top[i], t.names));
    report.line("");
    report.line("Ranking atrybutów (w ilu z " + std::to_string(t.top.size()) + " najlepszych):");
    // Attributes count from 1 while names start at index 0, so attribute 3 takes its name from
    // t.names[2].
    for (const AttributeCount& c : t.ranking)
        report.line(std::to_string(c.attribute) + ". " + printableText(t.names[std::size_t(c.attribute - 1)]) +
                    ": " + std::to_string(c.count));
    // Without a best subset completeTop made no fold check, so the sections below would have
    // nothing to show.
    if (t.top.empty())
        return;
    report.line("");
    report.line("Podzbiór oszczędny (najmniejszy w granicy błędu standardowego " + report.acc(t.standardError) +
                " od najlepszej dokładności):");
    if (t.parsimonious)
        report.line(entryText(report, *t.parsimonious, t.names));
    report.line("");
    report.line("Sprawdzenie na każdym foldzie jako bazie wiedzy:");
    reportFolds(report, "Najlepszy:", t.bestFolds);
    if (t.parsimoniousFolds)
        reportFolds(report, "Oszczędny:", *t.parsimoniousFolds);
}

} // namespace brevold
