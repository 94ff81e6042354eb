#include "assembly.h"

namespace brevold {

void AssembleFold(Workspace& ws, int f, int folds)
{
    for (int i = 1; i <= ws.FFoldSize; ++i) {
        for (int a = 1; a <= ws.FAttrCount; ++a)
            ws.FRefData(i, a) = ws.FFoldData(i, a, f);
        ws.FRefLabels[i] = ws.FFoldLabels(i, f);
    }
    ws.FQueryCount = 0;
    for (int g = 1; g <= folds; ++g) {
        if (g == f)
            continue;
        for (int i = 1; i <= ws.FFoldSize; ++i) {
            const int q = ++ws.FQueryCount;
            for (int a = 1; a <= ws.FAttrCount; ++a)
                ws.FQueryData(q, a) = ws.FFoldData(i, a, g);
            ws.FQueryLabels[q] = ws.FFoldLabels(i, g);
        }
    }
}

} // namespace brevold
