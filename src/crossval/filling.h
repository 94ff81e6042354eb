#pragma once

#include "data/workspace.h"

namespace brevold {

// Fills the missing values (NaN) of reference objects 1..FFoldSize and query objects
// 1..FQueryCount as ws.FFilling says, every value taken from the reference set alone:
// - a numeric attribute: the mean (the sum in reference order over the count) or the median
//   (of two middle values their mean) of its values there;
// - a nominal attribute: its most frequent value there, the lowest of those as frequent;
// - indicators of one nominal attribute: its most frequent category (the first of those as
//   frequent) set to 1, the others to 0.
// An attribute without a value in the reference set takes 0, its indicators all 0.
void fillAssembled(Workspace& ws);

} // namespace brevold
