#pragma once

// Data from numpy arrays, prepared as the batch tool prepares a loaded file: the workspace
// sized by the data, the split dealt from the seed or given, the mask checked.
#include "batch/batchcommon.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

namespace brevold::python {

// The data of one call: X of objects × attributes (any strides), labels the class numbers
// 1..C of each object, and the names of the classes and attributes.
struct ArrayData {
    pybind11::array_t<double> X;
    pybind11::array_t<std::int32_t> labels;
    std::vector<std::string> classNames;
    std::vector<std::string> attributeNames;
};

// The options of a call as the batch tool's: every keyword in `given` ("--folds", ...) counts
// as given on its command line. Wrong values and options that do not go together raise
// ValueError with the batch tool's refusal, options named as keywords.
void checkOptions(const BatchOptions& o);

// Prepares `data` for `o` (its seed, or one from the clock) with `split` (folds of object
// numbers from 1) in place of a dealt one when given. Refused data raises DataError, a split
// that does not fit the data ValueError. Called with the GIL.
Prepared prepareArrays(const ArrayData& data, BatchOptions& o, const std::optional<FoldSplit>& split);

// The options' text as a keyword argument names it: "--class-column" as "class_column".
std::string keywordText(const std::string& message);

} // namespace brevold::python
