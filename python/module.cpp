// The extension _brevold: the program's data, runs and searches over numpy arrays.
#include "bindings.h"

PYBIND11_MODULE(_brevold, m)
{
    m.doc() = "Per-class k-nearest-neighbour cross-validation and attribute subset search.";
    brevold::python::bindData(m);
    brevold::python::bindSplit(m);
    brevold::python::bindRuns(m);
    brevold::python::bindSearch(m);
    brevold::python::bindPredict(m);
}
