/*
 * Copies one fold's rows into the reference set and joins the other folds end to end as the query
 * set, then fills gaps.
 */
#include "assembly.h"

#include "filling.h"

#include <algorithm>

namespace brevold {

void AssembleFold(Workspace& ws, int f, int folds)
{
    // Attributes after FAttrCount keep what they held: nothing reads them.
    const int attrs = std::max(ws.FAttrCount, 0);
    for (int i = 1; i <= ws.FFoldSize; ++i) {
        std::copy_n(ws.FFoldData.row(i, f), attrs, ws.FRefData.row(i));
        ws.FRefLabels[i] = ws.FFoldLabels(i, f);
    }
    ws.FQueryCount = 0;
    // With 3 folds of 10 objects and f = 2, fold 1 lands in query rows 1 to 10 and fold 3 in rows
    // 11 to 20.
    for (int g = 1; g <= folds; ++g) {
        if (g == f)
            continue;
        for (int i = 1; i <= ws.FFoldSize; ++i) {
            const int q = ++ws.FQueryCount;
            std::copy_n(ws.FFoldData.row(i, g), attrs, ws.FQueryData.row(q));
            ws.FQueryLabels[q] = ws.FFoldLabels(i, g);
        }
    }
    // Comes last because it takes its values from the finished reference rows and walks
    // FQueryCount query rows.
    fillAssembled(ws);
}

} // namespace brevold
