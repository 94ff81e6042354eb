#include "foldsplit.h"

#include <algorithm>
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

FoldSplit splitStratified(Workspace& ws, int n, int folds, std::mt19937& rng)
{
    const int size = folds > 0 ? n / folds : 0;
    FoldSplit split(std::size_t(std::max(folds, 0)));
    if (size > 0) {
        std::vector<int> objects(static_cast<std::size_t>(n));
        for (int o = 1; o <= n; ++o)
            objects[std::size_t(o - 1)] = o;
        // A uniform shuffle drawn with the library's distribution, never std::shuffle, whose
        // draws differ between library versions.
        for (int i = n - 1; i > 0; --i)
            std::swap(objects[std::size_t(i)], objects[std::size_t(std::uniform_int_distribution<int>(0, i)(rng))]);
        objects.resize(std::size_t(size) * std::size_t(folds)); // the left-out remainder
        // Class after class, each in its shuffled order.
        std::stable_sort(objects.begin(), objects.end(),
                         [&ws](int a, int b) { return ws.FRawLabels[a] < ws.FRawLabels[b]; });
        for (std::size_t t = 0; t < objects.size(); ++t)
            split[t % std::size_t(folds)].push_back(objects[t]);
    }
    applySplit(ws, split);
    return split;
}

void applySplit(Workspace& ws, const FoldSplit& split)
{
    ws.FFoldSize = split.empty() ? 0 : int(split.front().size());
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
