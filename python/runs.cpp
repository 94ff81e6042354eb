// brevold.cross_validate and brevold.sweep: the batch tool's cross-validation on arrays, its
// JSON document as the result.
#include "runs.h"

#include "arrays.h"
#include "bindings.h"
#include "options.h"
#include "worker.h"

#include "batch/batchresults.h"
#include "crossval/runs.h"
#include "report/ktext.h"

#include <pybind11/stl.h>

#include <atomic>

namespace py = pybind11;

namespace brevold::python {

namespace {

// A sweep that stops once SIGINT arrives.
class StoppableObserver : public RunObserver {
public:
    explicit StoppableObserver(const std::atomic<bool>& stop) : stop_(stop) {}
    bool logEachK() override { return false; }
    bool stopRequested() override { return stop_; }

private:
    const std::atomic<bool>& stop_;
};

} // namespace

BatchResults crossValidate(Prepared& p, const BatchOptions& o, const std::atomic<bool>& stop)
{
    const RunSettings settings = runSettings(o, p);
    const int K = normaliseK(o.kText, p.ws->FSmallestClass);
    DroppedLines lines;
    Report report(lines, '.');
    FoldResultList list;
    StoppableObserver stoppable(stop);
    ResultsObserver observer(stoppable, settings, o.confusion);
    if (o.sweep)
        runKSweep(*p.ws, list, settings, report, observer);
    else
        runFixedK(*p.ws, list, settings, K, report, observer);
    return collectResults(p, o, settings, K, observer, list);
}

std::optional<FoldSplit> runSplit(const py::dict& kwargs, BatchOptions& o)
{
    if (!kwargs.contains("split") || kwargs["split"].is_none())
        return std::nullopt;
    o.given.insert("--split");
    o.splitFile = "-"; // for the checks of options that do not go with a split
    return kwargs["split"].cast<FoldSplit>();
}

namespace {

// The batch tool's JSON document of the run, repeated as `repeat` asks, on `data`.
std::string runJson(const ArrayData& data, const py::dict& kwargs, bool sweep)
{
    BatchOptions o;
    o.dataFile.clear();
    o.format = BatchOptions::Format::Json;
    readRunOptions(kwargs, o);
    o.sweep = sweep;
    if (sweep)
        o.given.insert("--sweep");
    if (kwargs.contains("confusion") && !kwargs["confusion"].is_none())
        o.confusion = kwargs["confusion"].cast<bool>();
    const std::optional<FoldSplit> split = runSplit(kwargs, o);
    checkOptions(o);
    Prepared p = prepareArrays(data, o, split);
    if (split)
        o.splitFile.clear();
    std::atomic<bool> stop = false;
    std::string out;
    runWithoutGil(
        [&] {
            if (o.repeat <= 1) {
                out = resultsJson(crossValidate(p, o, stop));
                return;
            }
            std::vector<BatchResults> repeats;
            const std::uint32_t first = *p.seed;
            for (int i = 0; i < o.repeat && !stop; ++i) {
                dealSplit(p, o, first + std::uint32_t(i));
                repeats.push_back(crossValidate(p, o, stop));
            }
            if (!stop)
                out = resultsJson(repeats.front(), repeats);
        },
        stop);
    return out;
}

ArrayData arrayData(py::array_t<double> X, py::array_t<std::int32_t> labels, std::vector<std::string> classNames,
                    std::vector<std::string> attributeNames)
{
    return {std::move(X), std::move(labels), std::move(classNames), std::move(attributeNames)};
}

} // namespace

void bindRuns(py::module_& m)
{
    m.def(
        "_cross_validate",
        [](py::array_t<double> X, py::array_t<std::int32_t> labels, std::vector<std::string> classNames,
           std::vector<std::string> attributeNames, const py::dict& kwargs, bool sweep) {
            return runJson(arrayData(std::move(X), std::move(labels), std::move(classNames), std::move(attributeNames)),
                           kwargs, sweep);
        },
        py::arg("X"), py::arg("labels"), py::arg("class_names"), py::arg("attribute_names"), py::arg("options"),
        py::arg("sweep"));
}

} // namespace brevold::python
