#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brevold {

// The choices that describe an evaluation, each with one table: the word the batch tools take
// and the JSON document writes, the window's Polish label and, where a checkpoint depends on
// it, the code its checksum adds. Each table is a switch, so that -Wswitch makes a value
// without a row a compile error; kMeasures and the others list every value in order.

// A distance measure (distance.h holds the literal functions).
enum class Measure { Cartesian, City, Euclidean, Chebyshev };

// How the K nearest reference objects decide a query object's class (rules.h says how).
enum class Rule { Sum, Vote, Weighted };

// Attribute scaling of each step by its reference set (crossval/scaling.h says how).
enum class Scaling { None, MinMax, ZScore };

// Whether a search evaluates each mask with one K or with every K.
enum class KMode { FixedK, EveryK };

struct MeasureRow {
    std::string_view word;       // the batch tools' --distance and the JSON document
    std::string_view label;      // the window's
    std::int32_t checksumCode;   // what a search checkpoint's checksum adds
    bool vectorKernel;           // the fast evaluator has a vector kernel for it, else calls it pair by pair
};

constexpr MeasureRow measureRow(Measure m)
{
    switch (m) {
    case Measure::Cartesian:
        return {"cartesian", "Kartezjańska", 0, true};
    case Measure::City:
        return {"city", "Miejska", 1, true};
    case Measure::Euclidean:
        return {"euclidean", "Euklidesowa", 2, false};
    case Measure::Chebyshev:
        return {"chebyshev", "Czebyszewa", 3, false};
    }
    return {}; // no measure
}

inline constexpr std::array kMeasures{Measure::Cartesian, Measure::City, Measure::Euclidean, Measure::Chebyshev};

struct RuleRow {
    std::string_view word;     // the batch tools' --rule and the JSON document
    std::string_view label;    // the window's
    std::int32_t checksumCode; // 0 adds nothing, so that the checksums of sum-rule searches stay
    bool classSums;            // decides by per-class sums of distances, FastEvaluator's own rule
    bool weighsVotes;          // each of the K nearest votes 1/d rather than one
};

constexpr RuleRow ruleRow(Rule r)
{
    switch (r) {
    case Rule::Sum:
        return {"sum", "suma odległości w klasie", 0, true, false};
    case Rule::Vote:
        return {"vote", "głosowanie", 1, false, false};
    case Rule::Weighted:
        return {"weighted", "głosowanie ważone 1/d", 2, false, true};
    }
    return {};
}

inline constexpr std::array kRules{Rule::Sum, Rule::Vote, Rule::Weighted};

struct ScalingRow {
    std::string_view word;  // the batch tools' --scale and the JSON document
    std::string_view label; // the window's
};

constexpr ScalingRow scalingRow(Scaling s)
{
    switch (s) {
    case Scaling::None:
        return {"none", "bez skalowania"};
    case Scaling::MinMax:
        return {"minmax", "min-max"};
    case Scaling::ZScore:
        return {"zscore", "z-score"};
    }
    return {};
}

inline constexpr std::array kScalings{Scaling::None, Scaling::MinMax, Scaling::ZScore};

// Whether `all` holds every value of E in order, each with a row: the value after the last has
// none. E's values run from 0 without gaps.
template <typename E, std::size_t N, typename RowOf>
constexpr bool listsEvery(const std::array<E, N>& all, RowOf rowOf)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (all[i] != E(i) || rowOf(all[i]).word.empty())
            return false;
    }
    return rowOf(E(N)).word.empty();
}

static_assert(listsEvery(kMeasures, measureRow));
static_assert(listsEvery(kRules, ruleRow));
static_assert(listsEvery(kScalings, scalingRow));

// The value whose word is `word`, or nothing.
template <typename E, std::size_t N, typename RowOf>
constexpr std::optional<E> valueOfWord(const std::array<E, N>& all, RowOf rowOf, std::string_view word)
{
    for (E e : all) {
        if (rowOf(e).word == word)
            return e;
    }
    return std::nullopt;
}

// One evaluation as every front end fills it and every layer passes it on.
struct EvaluationMethod {
    Measure measure = Measure::Cartesian;
    Rule rule = Rule::Sum;
    Scaling scaling = Scaling::None;
    KMode kMode = KMode::FixedK;
    bool operator==(const EvaluationMethod&) const = default;
};

} // namespace brevold
