#pragma once

#include "workspace.h"

#include <random>
#include <vector>

namespace brevold {

// A deal of raw objects into folds: split[f - 1][p - 1] is the raw object (from 1) at place p
// of fold f. Every fold has the same number of places; no object is in two places.
using FoldSplit = std::vector<std::vector<int>>;

// Deals raw objects 1..n into folds 1..folds of n div folds places each, drawing without
// replacement by rejecting objects already taken; the remainder lies in no fold. Fills the
// fold tables and FFoldSize and returns the deal. The generator is the caller's, so a seeded
// one repeats the split.
FoldSplit splitFolds(Workspace& ws, int n, int folds, std::mt19937& rng);

// Deals raw objects 1..n into folds of n div folds places, as splitFolds, each class spread so
// that its counts in any two folds differ by at most one. The n mod folds objects left out are
// drawn first; then each class's objects, in an order drawn for it, class after class, go to
// folds 1, 2, ..., folds, 1, 2, ... in turn, so a class fills a run of consecutive turns.
FoldSplit splitStratified(Workspace& ws, int n, int folds, std::mt19937& rng);

// Deals the raw objects as `split` says: fills the fold tables and FFoldSize.
void applySplit(Workspace& ws, const FoldSplit& split);

} // namespace brevold
