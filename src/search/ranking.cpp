#include "ranking.h"

#include <algorithm>
#include <cmath>

namespace brevold {

std::vector<AttributeCount> attributeRanking(const std::vector<RankedMask>& top, int attrs)
{
    std::vector<std::string> masks;
    for (const RankedMask& m : top)
        masks.push_back(m.mask);
    std::sort(masks.begin(), masks.end());
    masks.erase(std::unique(masks.begin(), masks.end()), masks.end());
    std::vector<AttributeCount> out;
    for (int a = 1; a <= attrs; ++a) {
        int count = 0;
        for (const std::string& m : masks)
            count += std::size_t(a - 1) < m.size() && m[std::size_t(a - 1)] == '1';
        out.push_back({a, count});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const AttributeCount& x, const AttributeCount& y) { return x.count > y.count; });
    return out;
}

double standardError(double a, int queries)
{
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
    for (const RankedMask& m : perSize)
        if (m.K != 0 && *best - m.acc <= se)
            return m;
    return std::nullopt; // not reached: the best itself is within
}

int maskSize(const std::string& mask)
{
    return int(std::count(mask.begin(), mask.end(), '1'));
}

} // namespace brevold
