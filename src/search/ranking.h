#pragma once

// What a ranked search's results say beyond their order: which attributes keep coming back
// among the best, and the smallest subset about as good as the best.
#include "searchplan.h"

#include <optional>
#include <string>
#include <vector>

namespace brevold {

// An attribute (from 1) and how many of the best subsets hold it.
struct AttributeCount {
    int attribute = 0;
    int count = 0;
};

// How many subsets of `top` hold each of the `attrs` attributes (a mask listed twice counts
// once), the most held first, then by attribute number.
std::vector<AttributeCount> attributeRanking(const std::vector<RankedMask>& top, int attrs);

// One standard error of an accuracy a over q query objects: sqrt(a(1 - a) / q).
double standardError(double a, int queries);

// From the best of each size (index = size, K 0 where no subset of that size was walked): the
// one of fewest attributes whose accuracy lies within one standard error of the best accuracy
// of them all. A size holds one mask, the first of its size in the tie order, so no two
// candidates tie. Nothing when no size has a result.
std::optional<RankedMask> parsimoniousPick(const std::vector<RankedMask>& perSize, int queries);

// The number of attributes a mask selects.
int maskSize(const std::string& mask);

// Attribute a's name: the header's, else "Atrybut a" as the window's list names it.
std::string attributeName(int a, const std::vector<std::string>& names);

// The names of the attributes a mask selects, in attribute order.
std::vector<std::string> maskAttributes(const std::string& mask, const std::vector<std::string>& names);

// A ranked search's results as every front end shows them. Each checks the best and the pick
// on every fold itself, as that takes the cross-validation.
struct RankedResults {
    std::vector<std::string> names; // attribute a's name at a - 1, as attributeName gives it
    std::vector<RankedMask> top;
    std::vector<AttributeCount> ranking;
    double standardError = 0.0; // of the best accuracy
    std::optional<RankedMask> parsimonious;
};

// The results of a search's `top` and best of each size (`perSize`, as the runner gives them)
// over `queries` query objects and `attrs` attributes named `headerNames`.
RankedResults completeRanked(std::vector<RankedMask> top, const std::vector<RankedMask>& perSize, int queries,
                             int attrs, const std::vector<std::string>& headerNames);

} // namespace brevold
