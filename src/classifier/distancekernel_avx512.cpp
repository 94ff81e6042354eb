// Built with -mavx512f. Tiles of 5 x 4 vectors fill the 32 registers.
#include "distancetile.h"

namespace brevold {

void DistanceRowsAvx512(Measure m, const double* q, int qstride, int qn, const double* rt, int stride, int refs,
          const int* attrs, int nsel, double* out)
{
    dispatch<8, 5, 4>(m, q, qstride, qn, rt, stride, refs, attrs, nsel, out);
}

} // namespace brevold
