#pragma once

// The keyword arguments of a call as the batch tool's options.
#include "batch/batchoptions.h"

#include <pybind11/pybind11.h>

namespace brevold::python {

// Reads the evaluation's and split's keywords of `kwargs` (None for one not given) into `o`,
// each one given marked in o.given as its option, with the report's per-K and per-mask lines
// off. Wrong values raise ValueError.
void readRunOptions(const pybind11::dict& kwargs, BatchOptions& o);

// The keyword `key` of `kwargs`, marked in o.given as `option`; None when it is not given (or None).
pybind11::object givenKeyword(const pybind11::dict& kwargs, const char* key, const char* option, BatchOptions& o);

// A whole number keyword within lo..hi, or ValueError naming it.
long long integerArgument(const pybind11::handle& value, const char* name, long long lo, long long hi);

} // namespace brevold::python
