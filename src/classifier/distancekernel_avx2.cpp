// Built with -mavx2 -mfma. Tiles of 4 x 2 vectors fill the 16 registers.
#include "distancetile.h"

namespace brevold {

void DistanceRowsAvx2(Measure m, const double* q, int qstride, int qn, const double* rt, int stride, int refs,
          const int* attrs, int nsel, double* out)
{
    dispatch<4, 4, 2>(m, q, qstride, qn, rt, stride, refs, attrs, nsel, out);
}

} // namespace brevold
