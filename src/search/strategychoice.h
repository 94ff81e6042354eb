#pragma once

// How a subset search walks: every subset of its range, or a sequential path through them.
#include "classifier/evaluationmethod.h"

#include <array>
#include <string_view>

namespace brevold {

enum class Strategy { Exhaustive, Forward, Backward, FloatingForward, FloatingBackward };

struct StrategyRow {
    std::string_view word;  // the batch tools' --strategy and the JSON document; fixed, scripts use them
    std::string_view label; // the report's
    bool sequential;        // a path of steps rather than the walk of every subset
    bool adds;              // the path's steps add (from the required attributes), else remove (from all)
    bool floating;          // each step followed by the conditional steps back
};

constexpr StrategyRow strategyRow(Strategy s)
{
    switch (s) {
    case Strategy::Exhaustive:
        return {"exhaustive", "przeszukiwanie wyczerpujące", false, false, false};
    case Strategy::Forward:
        return {"forward", "selekcja w przód", true, true, false};
    case Strategy::Backward:
        return {"backward", "eliminacja wstecz", true, false, false};
    case Strategy::FloatingForward:
        return {"floating-forward", "pływająca selekcja w przód", true, true, true};
    case Strategy::FloatingBackward:
        return {"floating-backward", "pływająca eliminacja wstecz", true, false, true};
    }
    return {};
}

inline constexpr std::array kStrategies{Strategy::Exhaustive, Strategy::Forward, Strategy::Backward,
                                        Strategy::FloatingForward, Strategy::FloatingBackward};
static_assert(listsEvery(kStrategies, strategyRow));

} // namespace brevold
