#pragma once

#include "data/workspace.h"

namespace brevold {

// Attribute scaling of an assembled step, its parameters taken from the reference set only:
//   MinMax: (x - min) / (max - min);
//   ZScore: (x - mean) / sd, mean = sum / n and sd = sqrt(sum of (x - mean)^2 / n), both sums
//           in reference order.
// An attribute constant over the reference set (or a set of one) keeps a divisor of 1.
enum class Scaling { None, MinMax, ZScore };

// Transforms reference objects 1..FFoldSize and query objects 1..FQueryCount in place, every
// attribute 1..FAttrCount, in double. Nothing for Scaling::None or an empty reference set.
void scaleAssembled(Workspace& ws, Scaling scaling);

} // namespace brevold
