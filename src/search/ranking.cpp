/*
 * Condenses a search's ranked lists into what a front end shows: how often each attribute recurs
 * among the best masks, and the smallest subset about as accurate as the best. completeRanked
 * combines the parts; the functions keep no state, so each can also be called alone. A mask is a
 * string with attribute a at index a - 1, where '1' means selected.
 */
#include "ranking.h"

#include <algorithm>
#include <cmath>

namespace brevold {

std::vector<AttributeCount> attributeRanking(const std::vector<RankedMask>& top, int attrs)
{
    std::vector<std::string> masks;
    for (const RankedMask& m : top)
        masks.push_back(m.mask);
    // Sorting puts equal masks side by side, which std::unique needs to drop the repeats.
    std::sort(masks.begin(), masks.end());
    masks.erase(std::unique(masks.begin(), masks.end()), masks.end());
    std::vector<AttributeCount> out;
    for (int a = 1; a <= attrs; ++a) {
        int count = 0;
        for (const std::string& m : masks)
            count += std::size_t(a - 1) < m.size() && m[std::size_t(a - 1)] == '1';
        out.push_back({a, count});
    }
    // Stable, so equal counts stay in attribute order. Masks 101, 101 and 100 count 2, 0 and 1,
    // which ranks the attributes 1, 3, 2.
    std::stable_sort(out.begin(), out.end(),
                     [](const AttributeCount& x, const AttributeCount& y) { return x.count > y.count; });
    return out;
}

double standardError(double a, int queries)
{
    // With no queries the margin is 0, so only an accuracy equal to the best passes in
    // parsimoniousPick.
    return queries > 0 ? std::sqrt(a * (1.0 - a) / queries) : 0.0;
}

std::optional<RankedMask> parsimoniousPick(const std::vector<RankedMask>& perSize, int queries)
{
    std::optional<double> best;
    for (const RankedMask& m : perSize)
        if (m.K != 0 && (!best || m.acc > *best))
            best = m.acc;
    if (!best)
        return std::nullopt;
    const double se = standardError(*best, queries);
    // perSize runs from small to large, so the first entry within the margin is the smallest. A
    // best of 0.9 over 100 queries gives a margin of 0.03: 0.88 passes, 0.86 does not.
    for (const RankedMask& m : perSize)
        if (m.K != 0 && *best - m.acc <= se)
            return m;
    return std::nullopt; // not reached: the best itself is within
}

int maskSize(const std::string& mask)
{
    return int(std::count(mask.begin(), mask.end(), '1'));
}

std::string attributeName(int a, const std::vector<std::string>& names)
{
    // An a of 0 wraps to a huge index, fails the bounds check and gets the fallback name.
    const std::size_t i = std::size_t(a - 1);
    return i < names.size() && !names[i].empty() ? names[i] : "Atrybut " + std::to_string(a);
}

std::vector<std::string> maskAttributes(const std::string& mask, const std::vector<std::string>& names)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (mask[i] == '1')
            out.push_back(attributeName(int(i) + 1, names));
    return out;
}

RankedResults completeRanked(std::vector<RankedMask> top, const std::vector<RankedMask>& perSize, int queries,
                             int attrs, const std::vector<std::string>& headerNames)
{
    RankedResults r;
    for (int a = 1; a <= attrs; ++a)
        r.names.push_back(attributeName(a, headerNames));
    r.top = std::move(top);
    r.ranking = attributeRanking(r.top, attrs);
    // With no results the names and a ranking of zero counts are still returned. front() below
    // needs an entry and takes the first as the best.
    if (r.top.empty())
        return r;
    r.standardError = standardError(r.top.front().acc, queries);
    r.parsimonious = parsimoniousPick(perSize, queries);
    return r;
}

} // namespace brevold
