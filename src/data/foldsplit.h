#pragma once

#include "workspace.h"

#include <random>
#include <vector>

namespace brevold {

// A deal of raw objects into folds: split[f - 1][p - 1] is the raw object (from 1) at place p
// of fold f. No object is in two places.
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

// The most folds the equal-size deals above take for a run; more folds are dealt evenly.
inline constexpr int kEqualFoldsMost = 6;

// Deals every raw object 1..n into `folds` folds whose sizes differ by at most one, the first
// n mod folds of them a place larger: the objects in an order drawn as splitStratified draws
// it go to folds 1, 2, ..., folds, 1, 2, ... in turn; with `stratify`, class after class, the
// classes in the order of their first objects (as scikit-learn's StratifiedKFold counts them).
FoldSplit splitEvenly(Workspace& ws, int n, int folds, bool stratify, std::mt19937& rng);

// A run's deal of `folds` folds: the equal-size deals up to kEqualFoldsMost folds, else the even one.
FoldSplit splitForRun(Workspace& ws, int n, int folds, bool stratify, std::mt19937& rng);

// Deals the raw objects as `split` says: fills the fold tables, FFoldSize (the largest fold's
// places) and foldSizes. Throws std::length_error for a deal past the fold tables' rows.
void applySplit(Workspace& ws, const FoldSplit& split);

} // namespace brevold
