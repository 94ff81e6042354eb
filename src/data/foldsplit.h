#pragma once

#include "workspace.h"

#include <random>

namespace brevold {

// Deals raw objects 1..n into folds 1..folds of n div folds places each, drawing without
// replacement by rejecting objects already taken; the remainder lies in no fold.
// Sets FFoldSize. The generator is the caller's, so a seeded one repeats the split.
void SplitFolds(Workspace& ws, int n, int folds, std::mt19937& rng);

} // namespace brevold
