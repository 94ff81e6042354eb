#pragma once

#include "data/workspace.h"

namespace brevold {

// Makes fold f (1..folds) the reference set and folds 1..folds except f, in ascending order,
// the query set; sets FQueryCount = (folds - 1) * FFoldSize. Values are copied unchanged but
// for missing ones, which fillAssembled fills from the reference set.
void AssembleFold(Workspace& ws, int f, int folds);

} // namespace brevold
