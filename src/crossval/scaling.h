#pragma once

#include "classifier/evaluationmethod.h"
#include "data/workspace.h"

#include <vector>

namespace brevold {

// Attribute scaling of an assembled step, its parameters taken from the reference set only:
//   MinMax: (x - min) / (max - min);
//   ZScore: (x - mean) / sd, mean = sum / n and sd = sqrt(sum of (x - mean)^2 / n), both sums
//           in reference order.
// An attribute constant over the reference set (or a set of one) keeps a divisor of 1.

// How each attribute a (from 0) scales: x as (x - shift[a]) / divisor[a].
struct ScaleParameters {
    std::vector<double> shift;
    std::vector<double> divisor;
};

// The parameters of a reference set given as rows[0..n) in reference order, attributes
// 0..attrs-1 of each; Scaling::None or n < 1 gives shift 0 and divisor 1.
ScaleParameters scaleParameters(const double* const* rows, int n, int attrs, Scaling scaling);

// dst[a] = (src[a] - shift[a]) / divisor[a] for a < attrs; src may be dst.
void scaleRow(const double* src, double* dst, int attrs, const ScaleParameters& p);

// Transforms reference objects 1..FFoldSize and query objects 1..FQueryCount in place, every
// attribute 1..FAttrCount, in double. Nothing for Scaling::None or an empty reference set.
void scaleAssembled(Workspace& ws, Scaling scaling);

// The parameters scaleAssembled gives the reference set of `all` less its object i (from 1),
// the others in order: leave-one-out's step of object i, without assembling it.
ScaleParameters parametersWithout(const Workspace& all, int i, Scaling scaling);

} // namespace brevold
