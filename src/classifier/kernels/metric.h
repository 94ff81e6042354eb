#pragma once

// The measures as policies: what one attribute adds to a distance, and what the bounded sums
// and the vote rules need to know of it. withMetric turns a Measure into its policy once, and
// every kernel takes the policy as a template argument, so no pair pays for the choice.

#include "classifier/distance.h"
#include "classifier/evaluationmethod.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace brevold {

// |x| by clearing the sign bit: std::fabs for a double, lane by lane for a vector, whose
// all-but-sign bits are `bits` (of the vector's integer type I).
[[gnu::always_inline]] inline double magnitude(double x, std::int64_t) { return std::fabs(x); }
template <typename V, typename I>
[[gnu::always_inline]] inline V magnitude(const V& x, const I& bits)
{
    return (V)((I)x & bits);
}

// The bits every lane of `bits` takes in magnitude().
inline constexpr std::int64_t kMagnitudeBits = 0x7fffffffffffffff;

// Each policy gives:
//   term(d, bits): the term of a difference d = x - y, for a double or a vector (bits as in
//     magnitude()); a distance is 0.0 plus its terms in attribute order, each rounded to double.
//   termBound(range), termGrain(g): the largest term of an attribute whose values span `range`,
//     and the exponent of the power of two every term is a multiple of when every value is one
//     of 2^g (sumbounds.h).
//   kRootVote: the weighted vote's distance is the square root of this one's.
//   kMadeScan: the mask blocks' made scan (boundedselection.h) adds its terms.

// Sum of squared differences: "Kartezjańska".
struct SquaredMetric {
    static constexpr Measure kMeasure = Measure::Cartesian;
    template <typename V, typename I>
    [[gnu::always_inline]] static V term(const V& d, const I&)
    {
        return d * d;
    }
    static long double termBound(long double range) { return range * range; }
    static int termGrain(int g) { return 2 * g; }
    static constexpr bool kRootVote = true;
    static constexpr bool kMadeScan = true;
};

// Sum of absolute differences: "Miejska".
struct AbsoluteMetric {
    static constexpr Measure kMeasure = Measure::City;
    template <typename V, typename I>
    [[gnu::always_inline]] static V term(const V& d, const I& bits)
    {
        return magnitude(d, bits);
    }
    static long double termBound(long double range) { return range; }
    static int termGrain(int g) { return g; }
    static constexpr bool kRootVote = false;
    static constexpr bool kMadeScan = false;
};

// f(the policy of m): the one switch from a measure to its policy.
template <typename F>
decltype(auto) withMetric(Measure m, F&& f)
{
    switch (m) {
    case Measure::Cartesian:
        return f(SquaredMetric{});
    case Measure::City:
        return f(AbsoluteMetric{});
    case Measure::Euclidean:
    case Measure::Chebyshev:
        break; // no vector kernel: called pair by pair
    }
    throw std::invalid_argument("no vector kernel for the measure");
}

// The measure whose kernels an evaluator of m builds: m where it has a vector kernel, else
// Cartesian's, which an evaluator calling its measure pair by pair never runs.
constexpr Measure kernelMeasure(Measure m)
{
    return measureRow(m).vectorKernel ? m : Measure::Cartesian;
}

} // namespace brevold
