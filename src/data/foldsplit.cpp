/*
 * Deals raw objects into folds and copies them into the workspace's fold tables. Each deal first
 * builds a FoldSplit, the raw object numbers per fold, and hands it to applySplit, which does the
 * writing. Raw data, labels and FAttrCount must therefore be in the workspace before a deal. The
 * draws advance the caller's generator, so their number and order are part of what a seed repeats.
 */
#include "foldsplit.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace brevold {

FoldSplit splitFolds(Workspace& ws, int n, int folds, std::mt19937& rng)
{
    const int size = folds > 0 ? n / folds : 0;
    FoldSplit split(std::size_t(std::max(folds, 0)));
    if (size > 0) { // no draw over an empty range
        std::vector<bool> taken(std::size_t(n) + 1);
        std::uniform_int_distribution<int> draw(0, n - 1);
        for (auto& fold : split) {
            fold.reserve(std::size_t(size));
            for (int p = 1; p <= size; ++p) {
                int o;
                // Ends because size * folds is at most n, so at least one object is still free at
                // every draw. Without a remainder the last place has one free object among n, and
                // many draws may be rejected.
                do
                    o = draw(rng) + 1;
                while (taken[std::size_t(o)]);
                taken[std::size_t(o)] = true;
                fold.push_back(o);
            }
        }
    }
    applySplit(ws, split);
    return split;
}

namespace {

// Objects 1..n in an order drawn uniformly with the library's distribution, never
// std::shuffle, whose draws differ between library versions.
std::vector<int> shuffled(int n, std::mt19937& rng)
{
    std::vector<int> objects(static_cast<std::size_t>(std::max(n, 0)));
    for (int o = 1; o <= n; ++o)
        objects[std::size_t(o - 1)] = o;
    // Fisher-Yates from the end: position i swaps with one of 0..i, itself included, as a uniform
    // order requires. This takes n - 1 draws, none for n below 2.
    for (int i = n - 1; i > 0; --i)
        std::swap(objects[std::size_t(i)], objects[std::size_t(std::uniform_int_distribution<int>(0, i)(rng))]);
    return objects;
}

// `objects` to folds 1, 2, ..., folds, 1, 2, ... in turn; with `classPlace` (a label's place at
// the label) class after class in that order, each class in its order in `objects`.
FoldSplit dealInTurn(const Workspace& ws, std::vector<int> objects, int folds, const std::vector<int>* classPlace)
{
    FoldSplit split(std::size_t(std::max(folds, 0)));
    if (folds <= 0)
        return split;
    if (classPlace) {
        const auto place = [&](int o) { return (*classPlace)[std::size_t(ws.FRawLabels[o])]; };
        // Must be stable: objects of one class compare equal, and their drawn order has to
        // survive.
        std::stable_sort(objects.begin(), objects.end(), [&](int a, int b) { return place(a) < place(b); });
    }
    // Seven objects in three folds give sizes 3, 2 and 2. A class of four starting at turn 2 lands
    // in folds 3, 1, 2, 3.
    for (std::size_t t = 0; t < objects.size(); ++t)
        split[t % std::size_t(folds)].push_back(objects[t]);
    return split;
}

// The place of each label of objects 1..n: the label itself, or the order of its first object.
std::vector<int> classPlaces(const Workspace& ws, int n, bool byFirstObject)
{
    std::int32_t most = 0;
    for (int o = 1; o <= n; ++o)
        most = std::max(most, ws.FRawLabels[o]);
    std::vector<int> place(std::size_t(most) + 1, -1);
    int next = 0;
    for (int o = 1; o <= n; ++o) {
        const std::int32_t c = ws.FRawLabels[o];
        // A place of -1 marks a label not met yet, so only its first object sets it. Labels 3, 1,
        // 3, 2 by first object give place[3] = 0, place[1] = 1, place[2] = 2.
        if (c >= 0 && place[std::size_t(c)] < 0)
            place[std::size_t(c)] = byFirstObject ? next++ : c;
    }
    return place;
}

} // namespace

FoldSplit splitStratified(Workspace& ws, int n, int folds, std::mt19937& rng)
{
    const int size = folds > 0 ? n / folds : 0;
    FoldSplit split(std::size_t(std::max(folds, 0)));
    if (size > 0) {
        std::vector<int> objects = shuffled(n, rng);
        objects.resize(std::size_t(size) * std::size_t(folds)); // the left-out remainder
        const std::vector<int> places = classPlaces(ws, n, false);
        split = dealInTurn(ws, std::move(objects), folds, &places);
    }
    applySplit(ws, split);
    return split;
}

FoldSplit splitEvenly(Workspace& ws, int n, int folds, bool stratify, std::mt19937& rng)
{
    const std::vector<int> places = classPlaces(ws, n, true);
    // The order is drawn with or without `stratify`, so both consume the same draws. With fewer
    // objects than folds the last folds stay empty.
    const FoldSplit split = dealInTurn(ws, shuffled(n, rng), folds, stratify ? &places : nullptr);
    applySplit(ws, split);
    return split;
}

FoldSplit splitForRun(Workspace& ws, int n, int folds, bool stratify, std::mt19937& rng)
{
    if (folds > kEqualFoldsMost)
        return splitEvenly(ws, n, folds, stratify, rng);
    return stratify ? splitStratified(ws, n, folds, rng) : splitFolds(ws, n, folds, rng);
}

void applySplit(Workspace& ws, const FoldSplit& split)
{
    ws.FFoldSize = 0;
    ws.foldSizes.clear();
    for (const std::vector<int>& fold : split)
        ws.FFoldSize = std::max(ws.FFoldSize, std::int32_t(fold.size()));
    // foldSizes stays empty while all folds are equal; a single shorter one makes it list every
    // fold. Sizes 3, 2, 2 give FFoldSize 3 and foldSizes {3, 2, 2}.
    for (const std::vector<int>& fold : split) {
        if (int(fold.size()) != ws.FFoldSize) {
            for (const std::vector<int>& f : split)
                ws.foldSizes.push_back(std::int32_t(f.size()));
            break;
        }
    }
    // The tables are shaped before any row is copied, but FFoldSize and foldSizes already describe
    // the new deal when this throws.
    if (!ws.FFoldData.shape(ws.FFoldSize, int(split.size())) || !ws.FFoldLabels.shape(ws.FFoldSize, int(split.size())))
        throw std::length_error("a deal of " + std::to_string(split.size()) + " folds of " +
                                std::to_string(ws.FFoldSize) + " places past the fold tables");
    for (std::size_t f = 0; f < split.size(); ++f) {
        for (std::size_t p = 0; p < split[f].size(); ++p) {
            const int o = split[f][p];
            const int place = int(p) + 1, fold = int(f) + 1;
            std::copy_n(ws.FRawData.row(o), std::max(ws.FAttrCount, 0), ws.FFoldData.row(place, fold));
            ws.FFoldLabels(place, fold) = ws.FRawLabels[o];
        }
    }
}

} // namespace brevold
