#pragma once

// The parts of the extension, one per file, each adding its functions to the module.
#include <pybind11/pybind11.h>

namespace brevold::python {

void bindData(pybind11::module_& m);
void bindSplit(pybind11::module_& m);
void bindRuns(pybind11::module_& m);
void bindSearch(pybind11::module_& m);
void bindPredict(pybind11::module_& m);

} // namespace brevold::python
