#pragma once

// The cross-validation the module's runs and its search start with.
#include "batch/batchresults.h"
#include "batch/batchcommon.h"

#include <pybind11/pybind11.h>

#include <atomic>
#include <optional>

namespace brevold::python {

// The report's lines, which the result's numbers stand for.
class DroppedLines : public LineSink {
public:
    void LogLine(const std::string&) override {}
};

// One cross-validation on the split dealt in the workspace, as the batch tool runs it; a sweep
// stops early (its later folds at K = 1 alone) once `stop` is set.
BatchResults crossValidate(Prepared& p, const BatchOptions& o, const std::atomic<bool>& stop);

// The split keyword of `kwargs` (folds of object numbers from 1), marked given in `o`.
std::optional<FoldSplit> runSplit(const pybind11::dict& kwargs, BatchOptions& o);

} // namespace brevold::python
