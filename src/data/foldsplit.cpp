#include "foldsplit.h"

#include <algorithm>

namespace brevold {

void SplitFolds(Workspace& ws, int n, int folds, std::mt19937& rng)
{
    ws.FFoldSize = folds > 0 ? n / folds : 0;
    if (ws.FFoldSize <= 0)
        return; // nothing to deal, and no draw over an empty range
    std::array<bool, kMaxObjects + 1> taken{};
    std::uniform_int_distribution<int> draw(0, n - 1);
    for (int f = 1; f <= folds; ++f) {
        for (int p = 1; p <= ws.FFoldSize; ++p) {
            int o;
            do
                o = draw(rng) + 1;
            while (taken[std::size_t(o)]);
            std::copy_n(ws.FRawData.row(o), std::max(ws.FAttrCount, 0), ws.FFoldData.row(p, f));
            taken[std::size_t(o)] = true;
            ws.FFoldLabels(p, f) = ws.FRawLabels[o];
        }
    }
}

} // namespace brevold
