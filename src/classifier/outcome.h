#pragma once

namespace brevold {

// What makes a class sum, or a distance a vote rule holds, unusable: NaN is an invalid
// operation, an infinity an overflow.
enum class SumFault { None, Invalid, Overflow };

// What an every-K evaluation found: accuracies for K = 1..valid, and the fault the evaluation
// with K = valid + 1 throws when valid is below the K asked for (None otherwise).
struct EveryKOutcome {
    int valid = 0;
    SumFault fault = SumFault::None;
};

} // namespace brevold
